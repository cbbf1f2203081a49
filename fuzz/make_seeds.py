#!/usr/bin/env python3
"""Writes the small seed corpus of every fuzz target (fuzz/corpus/<target>/)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME = 285
CUR = b"VQ5580_CFG_FLAG\0"
LEG = b"ORB_TALLIX_COMM\0"
MAC = bytes([0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF])
HOST = bytes([0x02, 0x11, 0x22, 0x33, 0x44, 0x55])


def frame(sig, cmd, target=b"\0" * 6, host=b"\0" * 6, length=0, payload=b""):
    f = sig + bytes([cmd]) + target + host + bytes([length]) + payload
    return f + b"\0" * (FRAME - len(f))


def block():
    b = bytearray(204)
    b[0:5] = bytes([1, 2, 3, 4, 5])
    b[5:5 + 6] = b"Node-1"
    b[26:32] = MAC
    b[32:36] = bytes([192, 168, 1, 7])
    b[36:40] = bytes([192, 168, 1, 1])
    b[40:44] = bytes([255, 255, 255, 0])
    b[47:52] = b"admin"
    b[56:62] = b"secret"
    for i in range(2):
        r = 74 + 65 * i
        b[r] = i
        b[r + 1] = 1
        b[r + 2] = i
        b[r + 4:r + 6] = struct.pack("<H", 502)
        b[r + 6:r + 10] = bytes([192, 168, 1, 200])
        b[r + 10:r + 12] = struct.pack("<H", 4001)
        b[r + 12:r + 16] = struct.pack("<I", 115200)
        b[r + 16:r + 19] = bytes([8, 1, 4])
        b[r + 20:r + 24] = struct.pack("<I", 1024)
        b[r + 24:r + 28] = struct.pack("<I", 10)
        b[r + 31:r + 31 + 9] = b"host.test"
    return bytes(b)


def legacy():
    r = bytearray(55)
    r[0:3] = b"Old"
    r[21] = 1
    r[22:26] = bytes([10, 0, 0, 5])
    r[26:30] = bytes([255, 0, 0, 0])
    r[30:34] = bytes([10, 0, 0, 1])
    r[34:38] = struct.pack("<I", 9600)
    r[38:41] = bytes([4, 8, 1])
    r[45:47] = struct.pack("<H", 502)
    r[47:51] = bytes([10, 0, 0, 9])
    r[51:53] = struct.pack("<H", 4001)
    r[53] = 3
    r[54] = 1
    return bytes(r)


def xor_mask(**at):
    m = bytearray(FRAME)
    for off, val in at.items():
        m[int(off[1:])] = val
    return bytes(m)


def seeds():
    blk = block()
    write = frame(CUR, 1, MAC, HOST, 204, blk)
    read = frame(CUR, 2, MAC)
    lwrite = frame(LEG, 1, MAC, HOST, 55, legacy())
    yield "fuzz_frame_judges", "write_ok", write + xor_mask(o16=0x80)
    yield "fuzz_frame_judges", "write_echo_bad", write + xor_mask(o16=0x84, o233=1)
    yield "fuzz_frame_judges", "read_ok", read + xor_mask(o16=0x80, o29=204)
    yield "fuzz_frame_judges", "legacy_write_ok", lwrite + xor_mask(o16=0x80)
    yield "fuzz_frame_judges", "reset_ok", frame(CUR, 3, MAC) + xor_mask(o16=0x80)
    yield "fuzz_search_current", "typical", frame(CUR, 0x84, MAC, length=9, payload=bytes([10, 0, 0, 7]) + b"Node\0\x10")
    yield "fuzz_search_current", "len255", frame(CUR, 0x84, MAC, length=255, payload=bytes([10, 0, 0, 7]) + b"N" * 251)
    yield "fuzz_search_current", "short", CUR + b"\x84" + MAC
    yield "fuzz_search_legacy", "typical", frame(LEG, 0x84, MAC, payload=b"10.0.0.5\0Old\0")
    yield "fuzz_search_legacy", "no_nul", frame(LEG, 0x84, MAC, payload=b"9" * 255)
    yield "fuzz_device_config", "block", blk
    yield "fuzz_device_config", "block_and_text", blk + "模块-1".encode("utf-8")
    yield "fuzz_device_config", "block_and_gbk", blk + "模块".encode("gbk")
    yield "fuzz_legacy_config", "record", legacy()
    yield "fuzz_legacy_config", "record_and_name", legacy() + b"A" * 20
    yield "fuzz_mac_text", "upper", b"00:1A:2B:3C:4D:FF"
    yield "fuzz_mac_text", "mixed", b"0G:11:22:33:44:55"
    yield "fuzz_mac_text", "dashes", b"\x04AA-BB-CC-DD-EE-FF"
    # Scripts: 0 admit (kind/flags, module), 1 release (which), 2 reply
    # (code, module, host flip, length, echo flip).
    # Ops: 0 admit (kind/flags, module), 1 release, 2 route (code, module,
    # host flip, length, echo flip, shape: signature and a changed block
    # byte), 3 the previous reply again, 4 a datagram (size/3, truncated,
    # signature, length).
    yield "fuzz_batch_routing", "read_and_write", bytes(
        [0, 0x00, 1, 0, 0x11, 2, 2, 0x82, 1, 0, 204, 0, 0, 2, 0x81, 2, 0, 204, 0, 0, 1, 0])
    yield "fuzz_batch_routing", "same_module_twice", bytes(
        [0, 0x00, 3, 0, 0x02, 3, 2, 0x83, 3, 0, 0, 0, 0, 1, 0, 0, 0x02, 3, 2, 0x83, 3, 0, 0, 0, 0])
    yield "fuzz_batch_routing", "legacy_echo_flip", bytes(
        [0, 0x09, 4, 2, 0x81, 4, 0, 55, 0x80 + 100, 1, 2, 0x81, 4, 0, 55, 0x80 + 10, 1])
    # Module 2's block under module 1's MAC, then module 1's own, then again.
    yield "fuzz_batch_routing", "posing_then_own_then_repeat", bytes(
        [0, 0x00, 1, 0, 0x00, 2, 2, 0x82, 1, 0, 204, 0, 0x40 | (5 << 2), 2, 0x82, 1, 0, 204, 0, 0, 3])
    yield "fuzz_batch_routing", "oversize_and_legacy_signed_read", bytes(
        [4, 100, 0, 0, 204, 4, 95, 1, 1, 55, 0, 0x00, 1, 2, 0x82, 1, 0, 55, 0, 1])
    # The first byte chooses where the stream is cut between two reads.
    yield "fuzz_telnet", "pyserial_open", bytes([7]) + bytes(
        [255, 251, 0, 255, 251, 44, 255, 253, 1, 255, 253, 3, 255, 251, 3, 255, 253, 0,
         255, 250, 44, 1, 0, 0, 37, 128, 255, 240, 255, 250, 44, 2, 8, 255, 240,
         255, 250, 44, 3, 1, 255, 240, 255, 250, 44, 4, 1, 255, 240, 255, 250, 44, 5, 8, 255, 240])
    yield "fuzz_telnet", "data_with_iac", bytes([3]) + b"ab" + bytes([255, 255, 13, 0, 13, 10, 255, 241]) + b"cd"
    yield "fuzz_telnet", "unclosed_sb", bytes([0, 255, 250, 44, 0]) + b"sig" + bytes([255, 253, 0, 255, 250, 44, 12, 3])
    # A script of client steps: 0 negotiate (verb, option), 1 command (code,
    # length, body), 3 data (length, bytes), 4 deliver up to a few bytes back,
    # 5 deliver all and flip the carrier.
    yield "fuzz_com_port", "client_opens", bytes(
        [0, 0, 0, 0, 0, 2, 0, 2, 0, 1, 1, 4, 0, 0, 0x25, 0x80, 1, 2, 1, 7, 1, 3, 1, 3, 1, 4, 1, 2,
         1, 5, 1, 8, 1, 11, 1, 255, 5, 1, 0, 0, 3, 4, ord("a"), 255, ord("b"), 0, 4, 3, 5])
    yield "fuzz_com_port", "suspend_purge_cut", bytes(
        [0, 0, 2, 1, 8, 0, 4, 2, 3, 3, 1, 2, 3, 1, 12, 1, 3, 4, 5, 1, 9, 0, 1, 11, 1, 0x08, 5, 0, 1, 2, 5])
    yield "fuzz_com_port", "oversize_then_baud", bytes(
        [0, 0, 2, 1, 0, 255] + [65] * 270 + [1, 1, 4, 0, 1, 0xC2, 0, 4, 7, 1, 0, 4] + list(b"mine"))
    # serve's routes: byte 0 the method (bit 7: under /api/v1/), then path,
    # query and If-Match lines, then the body.
    yield "fuzz_api_routes", "patch_name", bytes([0x83]) + b'modules/02:0C:00:00:00:01/config\nscope=basic\n"x"\n{"name": "A"}'
    yield "fuzz_api_routes", "put_cfg", bytes([0x82]) + b"modules/02:0C:00:00:00:01/config\n\n\n" + blk
    yield "fuzz_api_routes", "convert", bytes([0x81]) + b"convert\nto=json&with_secrets=1\n\n" + blk
    yield "fuzz_api_routes", "apply", bytes([0x81]) + b'apply\ndry_run=1\n\n{"select": "all"}'
    yield "fuzz_api_routes", "fields", bytes([0x80]) + b"fields\n\n\n"
    yield "fuzz_api_routes", "cancel", bytes([0x84]) + b"jobs/1\n\n\n"


def main():
    for target, name, data in seeds():
        d = os.path.join(HERE, "corpus", target)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
