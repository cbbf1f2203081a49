// The adapter selector: entries, the stored adapter and its address line,
// selection changes (also during a transaction), refresh, and a host without
// adapters.
#include <QComboBox>
#include <cerrno>

#include "test_ops_fixture.h"

namespace orb::test {
namespace {

net::Adapter Adapter(const char* description, const char* name, const char* ip, std::uint8_t last) {
    net::Adapter a;
    a.description = description;
    a.name = name;
    a.ipv4 = ip;
    a.hardwareAddress = {0x02, 0x00, 0x5E, 0x10, 0x20, last};
    return a;
}

// A lo alias with its own hardware address, so that two entries bind.
net::Adapter Loopback(std::uint8_t last) {
    net::Adapter a = OpsLoopbackAdapter();
    a.hardwareAddress.back() = last;
    return a;
}

class AdapterFixture : public OpsFixture {
protected:
    // The adapters the platform reports; the test may change them later.
    OpsMainDlg& OpenWith(std::vector<net::Adapter> adapters) {
        platform_ = std::move(adapters);
        OpsOptions o;
        o.adapters = {};
        auto& d = Open({}, o);
        // Re-initialised against the changing list below.
        d.SetAdapterSource([this] { return platform_; });
        d.OnRefreshAdapters();
        return d;
    }
    QComboBox& selector() { return *dlg().ItemAs<QComboBox>(1043); }
    void Choose(int index) {
        selector().setCurrentIndex(index);
        emit selector().activated(index);
    }
    std::vector<net::Adapter> platform_;
};

TEST_F(AdapterFixture, EntriesAreNumberedAndTheFirstAdapterIsStored) {
    OpenWith({Adapter("eth0", "eth0", "10.0.0.2", 1), Adapter("Wired", "enp3s0", "10.1.0.2", 2),
              Adapter("", "wlan0", "10.2.0.2", 3)});
    ASSERT_EQ(selector().count(), 3);
    EXPECT_EQ(selector().itemText(0), QStringLiteral("1.eth0"));
    EXPECT_EQ(selector().itemText(1), QStringLiteral("2.Wired (enp3s0)")) << "the interface name is always there";
    EXPECT_EQ(selector().itemText(2), QStringLiteral("3.wlan0"));
    EXPECT_EQ(selector().currentIndex(), 0);
    EXPECT_EQ(dlg().Engine().HostIp(), "10.0.0.2");
    const QString line = QStringLiteral("IP:10.0.0.2, MAC: 02:00:5E:10:20:01");
    EXPECT_EQ(selector().toolTip(), line);
    EXPECT_EQ(selector().accessibleDescription(), line);
}

// The entry's number picks the adapter from a fresh enumeration.
TEST_F(AdapterFixture, SelectingAnEntryStoresThatNumberOfAFreshEnumeration) {
    OpenWith({Adapter("a", "a", "10.0.0.2", 1), Adapter("b", "b", "10.1.0.2", 2), Adapter("c", "c", "10.2.0.2", 3)});
    platform_[2] = Adapter("d", "d", "10.3.0.2", 4);
    Choose(2);
    EXPECT_EQ(dlg().Engine().HostIp(), "10.3.0.2");
    EXPECT_EQ(dlg().Engine().HostMac(), (proto::Mac{0x02, 0x00, 0x5E, 0x10, 0x20, 4}));
    EXPECT_EQ(selector().toolTip(), QStringLiteral("IP:10.3.0.2, MAC: 02:00:5E:10:20:04"));

    // Typed text that names no entry: nothing is stored.
    selector().setEditText(QStringLiteral("no such adapter"));
    emit selector().activated(-1);
    EXPECT_EQ(dlg().Engine().HostIp(), "");
}

// A selection change closes an open socket so the next transaction binds
// afresh; a refresh leaves it open.
TEST_F(AdapterFixture, ASelectionChangeClosesTheSocketARefreshDoesNot) {
    OpenWith({Loopback(1), Loopback(2)});
    ASSERT_EQ(dlg().Engine().OpenSocket(), 0);
    dlg().OnRefreshAdapters();
    EXPECT_TRUE(dlg().Engine().SocketOpen());
    Choose(1);
    EXPECT_FALSE(dlg().Engine().SocketOpen());
    EXPECT_EQ(dlg().Engine().HostMac()[5], 2);
}

// No adapter at all: an empty selector, and the first operation reports the
// failed bind instead of failing worse.
TEST_F(AdapterFixture, WithoutAdaptersTheFirstOperationReportsTheBind) {
    OpenWith({});
    EXPECT_EQ(selector().count(), 0);
    Choose(-1);  // nothing to choose: nothing happens
    dlg().OnSearch();
    EXPECT_EQ(Status(), StatusOf(QByteArray("bind error : " + QByteArray::number(EADDRNOTAVAIL)).constData()));
    EXPECT_TRUE(dlg().IsItemEnabled(1014));
    EXPECT_TRUE(dlg().IsItemEnabled(1043));

    // Adapters gone after a refresh: the selector empties, the stored one stays.
    platform_ = {Adapter("a", "a", "10.0.0.2", 1)};
    dlg().OnRefreshAdapters();
    platform_.clear();
    dlg().OnRefreshAdapters();
    EXPECT_EQ(selector().count(), 0);
    EXPECT_EQ(dlg().Engine().HostIp(), "10.0.0.2");
}

// The selector stays usable during a reset; a change made then waits for the
// reset's end, and the reset keeps its adapter to the end.
TEST_F(AdapterFixture, AChangeDuringATransactionWaitsForItsEnd) {
    OpenWith({Loopback(1), Loopback(2)});
    list().AppendRow({"m", "10.0.0.1", "02:00:00:00:00:01", "5"});  // nobody answers for it
    list().SelectRow(0);
    dlg().OnFactoryReset();
    ASSERT_TRUE(dlg().Engine().Busy());
    Choose(1);
    EXPECT_EQ(dlg().Engine().HostMac()[5], 1) << "not while the reset runs";
    EXPECT_TRUE(dlg().Engine().SocketOpen());
    ASSERT_TRUE(WaitEnded(1018));
    EXPECT_EQ(dlg().Engine().HostMac()[5], 2);
    EXPECT_TRUE(Requests().size() == 1 && Requests()[0].hostMac() == proto::Mac{});
}

}  // namespace
}  // namespace orb::test
