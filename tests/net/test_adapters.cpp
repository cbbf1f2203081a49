// Adapter enumeration on this host: whatever the host has, the list keeps its
// promises (numbered from 1 in ifindex order, no loopback, each with IPv4).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "net/adapters.h"

namespace orb::test {
namespace {

TEST(Adapters, ListIsNumberedInIfindexOrderWithoutLoopback) {
    const std::vector<net::Adapter> adapters = net::EnumerateAdapters();
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        const net::Adapter& a = adapters[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.number, static_cast<int>(i) + 1);
        if (i > 0) {
            EXPECT_LT(adapters[i - 1].ifindex, a.ifindex);
        }
        EXPECT_NE(a.name, "lo");
        EXPECT_FALSE(a.description.empty());
        in_addr addr{};
        EXPECT_EQ(::inet_pton(AF_INET, a.ipv4.c_str(), &addr), 1) << a.ipv4;
        EXPECT_NE(ntohl(addr.s_addr) >> 24, 127u);
        EXPECT_LE(a.hardwareAddress.size(), 8u);
    }
}

// The test hooks ask for loopback too: it must follow the usable adapters,
// leaving their numbers and prefixes as they were.
TEST(Adapters, LoopbackOnRequestFollowsTheUsableOnesEachWithItsPrefix) {
    const std::vector<net::Adapter> usable = net::EnumerateAdapters();
    const std::vector<net::Adapter> all = net::EnumerateAdapters(true);
    ASSERT_GE(all.size(), usable.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const net::Adapter& a = all[i];
        SCOPED_TRACE(a.name + " " + a.ipv4);
        EXPECT_EQ(a.number, static_cast<int>(i) + 1);
        EXPECT_GE(a.prefix, 0);
        EXPECT_LE(a.prefix, 32);
        if (i < usable.size()) {
            EXPECT_EQ(a.name, usable[i].name);
            EXPECT_EQ(a.ipv4, usable[i].ipv4);
            EXPECT_EQ(a.prefix, usable[i].prefix);
        } else {
            EXPECT_EQ(a.ipv4.rfind("127.", 0), 0u);
            EXPECT_TRUE(a.hardwareAddress.empty());
        }
    }
}

}  // namespace
}  // namespace orb::test
