#!/usr/bin/python3
"""Reads the accessibility tree of the real program (AT-SPI, under Xvfb, on a
private session bus) and checks every visible control of the main window by
role and name in the language of the locale given; controls kept outside the
visible area must not show. Usage: atspi_check.py PROGRAM LOCALE
Exit code 0: passed; 1: failed; 77: skipped (no AT-SPI)."""
import os
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("atspi_check: pyatspi missing, skipped")
    sys.exit(77)

HERE = os.path.dirname(os.path.abspath(__file__))


def zh_en(chinese, zh, en=None):
    return zh if chinese or en is None else en


def expected_visible(chinese):
    """(role, name) of each visible control of template 102, in window order."""
    t = lambda zh, en=None: zh_en(chinese, zh, en)  # noqa: E731
    octet = (lambda label, n: f"{label} 第{n}段") if chinese else (lambda label, n: f"{label} octet {n}")
    help_prefix = "帮助：" if chinese else "Help: "
    name, dhcp, ip = t("设备名：", "Name:"), "DHCP：", "设备IP："
    mask, gateway, nego = t("子网掩码：", "Mask:"), t("网关：", "GateWay:"), t("串口协商配置：", "Serial Nego:")
    on = t("开启", "On")
    list_caption = t("设备列表(双击设备列表中的模块，可以获取对应设备的配置)", "Module List(Double Click to get configuration)")
    rows = [
        ("label", t("适配器:", "Adapter:")),
        ("push button", t("刷新网卡", "Refresh")),
        ("panel", list_caption),
        ("text", "Filter"),
        ("table", list_caption),
        ("push button", t("搜索设备", "Search")),
        ("push button", t("恢复出厂设置", "Reset")),
        ("push button", t("加载配置文件", "Load Config")),
        ("push button", t("保存配置文件", "Save Config")),
        ("panel", t("基础设置", "Basic")),
        ("label", name), ("text", name),
        ("label", dhcp), ("check box", f"{dhcp} {on}"),
        ("label", ip), ("label", mask), ("label", gateway),
        ("label", nego), ("check box", f"{nego} {on}"),
        ("push button", t("配置设备参数", "Set ALL")),
        ("label", t("操作状态:", "Operation Status:")),
        ("filler", t("端口", "Ports")),
        ("page tab", t("端口1", "Port 1")),
    ]
    for label in (name, dhcp, ip, mask, gateway, nego):
        rows.append(("label", help_prefix + label))
    for label in (ip, mask, gateway):
        rows += [("text", octet(label, n)) for n in range(1, 5)]
    return rows


def never_shown(chinese):
    """Controls that exist but must not show at start."""
    return [
        ("check box", "启用端口2"),  # hidden until a module is read
        ("label", "Search Diagnosis"),  # over the list after a search that heard nothing
    ]


def never_built(chinese):
    """Controls no operator could reach (the first layout put them outside the
    window): they must not be in the tree at all."""
    t = lambda zh, en=None: zh_en(chinese, zh, en)  # noqa: E731
    return [
        ("text", "设备类型："), ("text", "软件版本号："), ("text", "WEB端口："), ("text", "MAC："),
        ("password text", "密码："), ("check box", "固件升级： 开启"),
        ("label", t("用户名认证:", "User Login:")), ("push button", t("基础设置", "Set Basic")),
        ("push button", t("端口设置", "Set Port")),
    ]


def find_app(deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "OrbTallixConfig":
                return app
        time.sleep(0.1)
    return None


def find_window(app, title, deadline):
    while time.time() < deadline:
        for child in app:
            if child is not None and child.getRoleName() in ("dialog", "frame") and child.name == title:
                return child
        time.sleep(0.1)
    return None


def collect(node, out):
    for child in node:
        if child is None:
            continue
        showing = child.getState().contains(pyatspi.STATE_SHOWING)
        out.append((child.getRoleName(), child.name, showing))
        collect(child, out)


def x_window(title, deadline):
    while time.time() < deadline:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], capture_output=True, text=True).stdout
        for wid in ids.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
            if name == title:
                return wid
        time.sleep(0.1)
    return None


def main():
    program, locale = sys.argv[1], sys.argv[2]
    chinese = locale.startswith("zh_CN")
    title = "网络配置工具" if chinese else "Orb Tallix Configure"
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", LC_ALL=locale, LANG=locale)
    proc = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    failures = []
    try:
        deadline = time.time() + 60
        app = find_app(deadline)
        if app is None:
            print("atspi_check: the program did not appear on the accessibility bus")
            return 1
        window = find_window(app, title, deadline)
        if window is None:
            print(f"atspi_check: no window titled {title!r}; windows: {[c.name for c in app if c is not None]}")
            return 1
        # The tree fills as the window is shown: wait for its last control.
        nodes = []
        status = zh_en(chinese, "操作状态:", "Operation Status:")
        while time.time() < deadline:
            nodes = []
            collect(window, nodes)
            if ("label", status, True) in nodes:
                break
            time.sleep(0.1)
        shown = {(role, name) for role, name, showing in nodes if showing}
        present = {(role, name) for role, name, _ in nodes}
        for role, name in expected_visible(chinese):
            if (role, name) not in shown:
                failures.append(f"not showing: {role} {name!r}")
        for role, name in never_shown(chinese):
            if (role, name) not in present:
                failures.append(f"missing: {role} {name!r}")
            elif (role, name) in shown:
                failures.append(f"showing but must not: {role} {name!r}")
        for role, name in never_built(chinese):
            if (role, name) in present:
                failures.append(f"unreachable control built: {role} {name!r}")
        combos = [(r, n) for r, n, s in nodes if r == "combo box" and s]
        adapter_label = zh_en(chinese, "适配器:", "Adapter:")
        if ("text", adapter_label) not in shown or not combos:
            failures.append("adapter selector: no combo box with an edit field named by its label")

        wid = x_window(title, deadline)
        if wid is None:
            failures.append("no X window to close")
        else:
            subprocess.run([sys.executable, os.path.join(HERE, "close_window.py"), wid], check=True)
            try:
                code = proc.wait(timeout=30)
                if code != 0:
                    failures.append(f"exit code {code} after closing")
            except subprocess.TimeoutExpired:
                failures.append("the program did not end after its window was closed")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()

    for f in failures:
        print(f"atspi_check [{locale}]: {f}")
    if failures:
        return 1
    print(f"atspi_check [{locale}]: {len(expected_visible(chinese))} controls checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
