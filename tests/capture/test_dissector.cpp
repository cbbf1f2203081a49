// The capture as Wireshark sees it: a search, reads and writes against the
// simulator on loopback are recorded through the session's tap, tshark
// decodes the file with contrib/orbtallix.lua, and every decoded field is
// compared with what the simulated modules hold. Exits with 77 (skipped)
// when tshark is not installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "capture/pcap_writer.h"
#include "client/session.h"
#include "config/text_codec.h"
#include "engine_fixture.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"
#include "sim/module.h"

#ifndef ORB_DISSECTOR
#error "ORB_DISSECTOR must name contrib/orbtallix.lua"
#endif

namespace orb::test {
namespace {

namespace fs = std::filesystem;

std::string g_tshark;  // found in main()

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
std::string MacText(const proto::Mac& m) { return Lower(proto::FormatMac(m)); }

// ---- tshark's JSON, one map of fields per packet ---------------------------

struct Field {
    std::string show;   // the value as tshark shows it
    std::string label;  // for the coded fields below: the name the dissector gives the value
};
using Packet = std::multimap<std::string, Field>;

// The fields whose value names are checked, read from custom columns.
const char* const kCodedFields[] = {"orbtallix.port1.mode", "orbtallix.port1.parity", "orbtallix.port2.mode",
                                    "orbtallix.port2.parity"};

// Every field under `node`. Protocols, subtrees and text items are objects
// holding fields; a name met more than once holds an array.
void Collect(const nlohmann::json& node, Packet& packet) {
    for (const auto& [name, value] : node.items()) {
        const auto add = [&, name = name](const nlohmann::json& v) {
            if (v.is_object()) {
                Collect(v, packet);
            } else if (!v.is_array()) {
                packet.emplace(name, Field{v.is_string() ? v.get<std::string>() : v.dump(), ""});
            }
        };
        if (value.is_array()) {
            for (const auto& v : value) add(v);
        } else {
            add(value);
        }
    }
}

// The packets' layers, or nothing when tshark printed no JSON.
std::vector<nlohmann::json> Layers(const std::string& json) {
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    std::vector<nlohmann::json> out;
    if (doc.is_discarded() || !doc.is_array()) return out;
    for (const auto& p : doc)
        out.push_back(p.value("_source", nlohmann::json::object()).value("layers", nlohmann::json::object()));
    return out;
}

struct TsharkRun {
    int status = -1;
    std::string out, err;
};

// tshark reads the file only; nothing is captured live.
TsharkRun Tshark(const std::string& pcap, const fs::path& errPath, const std::string& output) {
    // Checksums checked, so that tshark's own sums judge the writer's.
    const std::string command = "'" + g_tshark + "' -n -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -r '" +
                                pcap + "' -X lua_script:'" + ORB_DISSECTOR + "' " + output + " 2>'" + errPath.string() +
                                "'";
    TsharkRun run;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return run;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) run.out.append(buffer, n);
    run.status = ::pclose(p);
    std::ifstream err(errPath);
    run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return run;
}

bool Succeeded(const TsharkRun& run) { return WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0; }

// The whole tree of each packet, and the value names of the coded fields as
// custom columns show them resolved.
std::optional<std::vector<Packet>> Decode(const std::string& pcap, const fs::path& dir, std::string& err) {
    const TsharkRun tree = Tshark(pcap, dir / "tshark.err", "-T json --no-duplicate-keys");
    std::string columns, fields;
    for (std::size_t i = 0; i < std::size(kCodedFields); ++i) {
        const std::string c = "c" + std::to_string(i);
        columns += std::string(columns.empty() ? "" : ",") + "\"" + c + "\",\"%Cus:" + kCodedFields[i] + ":0:R\"";
        fields += " -e _ws.col." + c;
    }
    const TsharkRun labels =
        Tshark(pcap, dir / "tshark-labels.err", "-o 'gui.column.format:" + columns + "' -T json" + fields);
    err = tree.err + labels.err;
    if (!Succeeded(tree) || !Succeeded(labels)) return std::nullopt;
    std::vector<Packet> packets;
    for (const auto& layers : Layers(tree.out)) {
        packets.emplace_back();
        Collect(layers, packets.back());
    }
    const auto named = Layers(labels.out);
    for (std::size_t p = 0; p < packets.size() && p < named.size(); ++p) {
        for (std::size_t i = 0; i < std::size(kCodedFields); ++i) {
            const auto column = named[p].value("_ws.col.c" + std::to_string(i), nlohmann::json::array());
            const auto field = packets[p].find(kCodedFields[i]);
            if (field != packets[p].end() && !column.empty() && column[0].is_string()) {
                field->second.label = column[0].get<std::string>();
            }
        }
    }
    return packets;
}

// ---- expectations ----------------------------------------------------------

const char* const kModeNames[] = {"TCP SERVER", "TCP CLIENT", "UDP SERVER", "UDP CLIENT"};
const char* const kParityNames[] = {"Odd", "Even", "Mark", "Space", "None"};

class Expect {
public:
    Expect(const Packet& p, std::string where) : p_(p), where_(std::move(where)) {}

    // The field is there exactly once with this value.
    void Eq(const std::string& name, const std::string& show) const {
        const auto n = p_.count(name);
        EXPECT_EQ(n, 1u) << where_ << ": " << name << " occurs " << n << " times";
        if (n == 0) return;
        EXPECT_EQ(p_.find(name)->second.show, show) << where_ << ": " << name;
    }
    void Num(const std::string& name, unsigned long value) const { Eq(name, std::to_string(value)); }
    // A coded field: its number, and its name in the label.
    void Named(const std::string& name, unsigned value, const char* const* names, unsigned count) const {
        Num(name, value);
        auto it = p_.find(name);
        if (it == p_.end() || value >= count) return;
        EXPECT_NE(it->second.label.find(names[value]), std::string::npos)
            << where_ << ": " << name << " label \"" << it->second.label << "\" lacks " << names[value];
    }
    std::string Show(const std::string& name) const {
        auto it = p_.find(name);
        return it == p_.end() ? std::string() : it->second.show;
    }

private:
    const Packet& p_;
    std::string where_;
};

void ExpectPort(const Expect& e, const std::string& prefix, const proto::PortConfigView& port) {
    const std::string p = "orbtallix." + prefix + ".";
    e.Num(p + "index", port.portIndex());
    e.Num(p + "enabled", port.bytes()[proto::port_offset::kPortEnabled]);
    e.Named(p + "mode", port.netMode(), kModeNames, 4);
    e.Num(p + "random_local_port", port.bytes()[proto::port_offset::kRandomLocalPort]);
    e.Num(p + "local_port", port.localPort());
    e.Eq(p + "dest_ip", proto::FormatIpv4(port.destIp()));
    e.Num(p + "dest_port", port.destPort());
    e.Num(p + "baud", port.baudRate());
    e.Num(p + "data_bits", port.dataBits());
    e.Num(p + "stop_bits", port.stopBits());
    e.Named(p + "parity", port.parity(), kParityNames, 5);
    e.Num(p + "close_on_link_loss", port.bytes()[proto::port_offset::kCloseOnLinkLoss]);
    e.Num(p + "pack_length", port.packLength());
    e.Num(p + "pack_timeout", port.packTimeout());
    e.Num(p + "retry_count", port.retryCount());
    e.Num(p + "clear_on_connect", port.bytes()[proto::port_offset::kClearOnConnect]);
    e.Num(p + "use_domain", port.bytes()[proto::port_offset::kUseDomain]);
    e.Eq(p + "domain", config::DecodeModuleText(port.domainName()));
}

// What the tree shows for a password: a withheld one says so, eight zeros
// are empty, kept bytes are not repeated in the tree.
std::string PasswordShown(const proto::DeviceConfig& c, capture::Secrets secrets) {
    const auto pw = c.loginPasswordBytes();
    if (std::all_of(pw.begin(), pw.end(), [](std::uint8_t b) { return b == 0; })) return "(empty)";
    return secrets == capture::Secrets::Withhold ? "(withheld)" : "(hidden)";
}

void ExpectBlock(const Expect& e, const proto::DeviceConfig& c, capture::Secrets secrets = capture::Secrets::Withhold) {
    e.Num("orbtallix.identity.device_type", c.deviceType());
    e.Num("orbtallix.identity.device_sub_type", c.deviceSubType());
    e.Num("orbtallix.identity.serial_number", c.serialNumber());
    e.Num("orbtallix.identity.hardware_version", c.hardwareVersion());
    e.Num("orbtallix.identity.software_version", c.softwareVersion());
    e.Eq("orbtallix.name", config::DecodeModuleText(c.moduleName()));
    e.Eq("orbtallix.mac", MacText(c.moduleMac()));
    e.Eq("orbtallix.ip", proto::FormatIpv4(c.moduleIp()));
    e.Eq("orbtallix.gateway", proto::FormatIpv4(c.gateway()));
    e.Eq("orbtallix.mask", proto::FormatIpv4(c.subnetMask()));
    e.Num("orbtallix.dhcp", c.bytes()[proto::block_offset::kDhcpEnabled]);
    e.Eq("orbtallix.login.user", c.loginUser());
    e.Num("orbtallix.login.enabled", c.bytes()[proto::block_offset::kLoginEnabled]);
    e.Eq("orbtallix.login.password", PasswordShown(c, secrets));
    e.Num("orbtallix.serial_negotiation", c.bytes()[proto::block_offset::kSerialNegotiation]);
    // The window's "Port 1" is record 1, its "Port 2" record 0.
    ExpectPort(e, "port1", c.port(1));
    ExpectPort(e, "port2", c.port(0));
}

void ExpectLegacy(const Expect& e, const proto::LegacyConfig& r) {
    e.Eq("orbtallix.name", config::DecodeModuleText(r.moduleName()));
    e.Eq("orbtallix.ip", proto::FormatIpv4(r.moduleIp()));
    e.Eq("orbtallix.mask", proto::FormatIpv4(r.subnetMask()));
    e.Eq("orbtallix.gateway", proto::FormatIpv4(r.gateway()));
    e.Named("orbtallix.port1.mode", r.netMode(), kModeNames, 4);
    e.Num("orbtallix.port1.baud", r.baudRate());
    e.Named("orbtallix.port1.parity", r.parity(), kParityNames, 5);
    e.Num("orbtallix.port1.data_bits", r.dataBits());
    e.Num("orbtallix.port1.stop_bits", r.stopBits());
    e.Num("orbtallix.port1.pack_timeout", r.packTimeout());
    e.Num("orbtallix.port1.local_port", r.localPort());
    e.Eq("orbtallix.port1.dest_ip", proto::FormatIpv4(r.destIp()));
    e.Num("orbtallix.port1.dest_port", r.destPort());
    e.Num("orbtallix.port1.retry_count", r.retryCount());
    e.Num("orbtallix.port1.clear_on_connect", r.bytes()[proto::legacy_offset::kClearOnConnect]);
    EXPECT_EQ(e.Show("orbtallix.port2.baud"), "") << "a legacy record has one port";
}

unsigned Code(const Packet& p) {
    auto it = p.find("orbtallix.command");
    return it == p.end() ? 0u : static_cast<unsigned>(std::stoul(it->second.show, nullptr, 0));
}
std::string Show(const Packet& p, const std::string& name) {
    auto it = p.find(name);
    return it == p.end() ? std::string() : it->second.show;
}
// The packets with this code naming this module.
std::vector<const Packet*> Find(const std::vector<Packet>& packets, unsigned code, const proto::Mac& mac) {
    std::vector<const Packet*> out;
    for (const auto& p : packets)
        if (Code(p) == code && Show(p, "orbtallix.target_mac") == MacText(mac)) out.push_back(&p);
    return out;
}

// A failing Lua dissector still leaves a packet: it shows up as these. The
// bare "_ws.malformed" marker alone is the hidden one every note of the
// Malformed group adds (the dissector's own note on short datagrams);
// an exception brings its "_ws.malformed.expert" with it.
void ExpectNoDissectorErrors(const std::vector<Packet>& packets) {
    for (std::size_t i = 0; i < packets.size(); ++i)
        for (const auto& [name, field] : packets[i]) {
            EXPECT_NE(name, "_ws.lua.error") << "packet " << i + 1 << ": " << field.show;
            if (name == "_ws.malformed") continue;
            EXPECT_EQ(name.find("_ws.malformed"), std::string::npos)
                << "packet " << i + 1 << ": " << Show(packets[i], "_ws.expert.message");
        }
}

// ---- the capture -----------------------------------------------------------

// Modules whose settings reach every coded value and text rule at least once.
std::vector<sim::SimModule> Modules() {
    auto modules = sim::MakeModules(11, 3, 2);
    auto& c0 = modules[0].config;
    const std::string gbName =
        "\xC4\xA3\xBF\xE9"
        "A";  // "模块A" in the modules' code page
    EXPECT_EQ(c0.setModuleName(gbName), proto::TextResult::Ok);
    c0.setDhcpEnabled(true);
    c0.setSerialNegotiation(true);
    c0.setLoginEnabled(true);
    EXPECT_EQ(c0.setLoginPassword("s3cret!"), proto::TextResult::Ok);
    auto p = c0.port(0);
    p.setPortEnabled(true);
    p.setNetMode(static_cast<std::uint8_t>(proto::NetMode::UdpClient));
    p.setRandomLocalPort(true);
    p.setLocalPort(0);
    p.setDestIp({192, 168, 7, 7});
    p.setDestPort(40001);
    p.setBaudRate(921600);
    p.setDataBits(7);
    p.setStopBits(2);
    p.setParity(static_cast<std::uint8_t>(proto::Parity::Even));
    p.setCloseOnLinkLoss(true);
    p.setPackLength(4096);
    p.setPackTimeout(250);
    p.setRetryCount(9);
    p.setClearOnConnect(true);
    p.setUseDomain(true);
    EXPECT_EQ(p.setDomainName("plc.example.net"), proto::TextResult::Ok);
    c0.port(1).setNetMode(static_cast<std::uint8_t>(proto::NetMode::TcpClient));
    c0.port(1).setParity(static_cast<std::uint8_t>(proto::Parity::Odd));
    modules[0].factoryConfig = c0;

    // "专业-2" in the modules' code page; its bytes are valid UTF-8 as well ("רҵ-2").
    EXPECT_EQ(modules[1].config.setModuleName("\xD7\xA8\xD2\xB5-2"), proto::TextResult::Ok);
    modules[1].config.port(1).setParity(static_cast<std::uint8_t>(proto::Parity::Space));
    modules[2].searchLength = 255;  // no version byte: "?"

    modules[3].legacy.setNetMode(static_cast<std::uint8_t>(proto::NetMode::UdpServer));
    modules[3].legacy.setParity(static_cast<std::uint8_t>(proto::Parity::Mark));
    return modules;
}

class DissectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() / ("orb-dissector-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        // tshark may run as another user: let it read the folder and the file.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        pcap_ = (dir_ / "session.pcap").string();
    }
    void TearDown() override {
        if (HasFailure()) {  // the capture and tshark's messages, for a look in Wireshark
            std::printf("capture kept in %s\n", dir_.string().c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The capture made readable for a tshark that runs as another user, and
    // decoded; no packets when tshark fails.
    std::vector<Packet> Decoded() {
        fs::permissions(
            pcap_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        auto packets = Decode(pcap_, dir_, tsharkErr_);
        if (!packets) {
            ADD_FAILURE() << "tshark failed: " << tsharkErr_;
            return {};
        }
        ExpectNoDissectorErrors(*packets);
        return std::move(*packets);
    }

    fs::path dir_;
    std::string pcap_;
    std::string tsharkErr_;  // what tshark said
};

// A session with the simulator on loopback from any free local port.
net::LinkOptions LoopbackOptions(std::uint16_t port) {
    net::LinkOptions options;
    options.destinationIp = "127.0.0.1";
    options.destinationPort = port;
    options.localPort = 0;
    options.receiveTimeoutMs = 100;
    return options;
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DissectorTest, EveryFieldOfACapturedSessionDecodes) {
    const auto modules = Modules();
    auto server = StartLoopbackSim(modules);
    ASSERT_NE(server, nullptr);

    capture::PcapWriter writer;
    // Local port 0 (any free port) is recorded as 60000.
    const auto opened = writer.Open(pcap_, "127.0.0.1", 0, "127.0.0.1", server->Port());
    ASSERT_TRUE(opened.ok()) << opened.error().message;

    client::Session session(LoopbackAdapter(), LoopbackOptions(server->Port()));
    session.SetTap(writer.AsTap());

    const auto found = session.Search();
    ASSERT_FALSE(found.error) << found.error->message;
    ASSERT_EQ(found.rows.size(), modules.size());

    for (const auto& m : modules) {
        auto read = session.Read(m.generation, m.mac);
        ASSERT_TRUE(read.ok()) << proto::FormatMac(m.mac) << ": " << read.error().message;
    }

    // Writes of both generations, each with a changed value.
    proto::DeviceConfig written = modules[0].config;
    written.port(1).setBaudRate(57600);
    ASSERT_EQ(written.setModuleName("WRITTEN-1"), proto::TextResult::Ok);
    auto ack = session.Write(written, 1, modules[0].mac);
    ASSERT_TRUE(ack.ok()) << ack.error().message;
    proto::LegacyConfig writtenLegacy = modules[3].legacy;
    writtenLegacy.setBaudRate(19200);
    auto legacyAck = session.Write(writtenLegacy, 1, modules[3].mac);
    ASSERT_TRUE(legacyAck.ok()) << legacyAck.error().message;

    writer.Close();
    ASSERT_EQ(writer.FirstError(), "");

    const auto packets = Decoded();
    ASSERT_EQ(packets.size(), writer.RecordsWritten()) << tsharkErr_;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        ASSERT_EQ(packets[i].count("orbtallix.command"), 1u)
            << "packet " << i + 1 << " not decoded by the dissector; tshark said: " << tsharkErr_;
        EXPECT_EQ(Show(packets[i], "ip.checksum.status"), "1") << "packet " << i + 1 << ": IPv4 checksum good";
        EXPECT_EQ(Show(packets[i], "udp.checksum.status"), "1") << "packet " << i + 1 << ": UDP checksum good";
    }

    // The two search requests, one per generation, from the made-up host port.
    std::vector<std::string> signatures;
    for (const auto& p : packets) {
        if (Code(p) != 0x04) continue;
        signatures.push_back(Show(p, "orbtallix.signature"));
        EXPECT_EQ(Show(p, "udp.srcport"), "60000");
        EXPECT_EQ(Show(p, "udp.dstport"), std::to_string(server->Port()));
        EXPECT_EQ(Show(p, "orbtallix.length"), "0");
    }
    EXPECT_EQ(signatures, (std::vector<std::string>{"VQ5580_CFG_FLAG", "ORB_TALLIX_COMM"}));

    for (const auto& m : modules) {
        const std::string where = proto::FormatMac(m.mac);
        SCOPED_TRACE(where);
        const bool legacy = m.isLegacy();
        const std::string ip = proto::FormatIpv4(m.ip());

        // Search answer: the row the window lists, sent from the module's own address.
        const auto answers = Find(packets, 0x84, m.mac);
        ASSERT_EQ(answers.size(), 1u);
        const Expect a(*answers[0], where + " search answer");
        a.Eq("orbtallix.signature", legacy ? "ORB_TALLIX_COMM" : "VQ5580_CFG_FLAG");
        a.Eq("orbtallix.search.mac", MacText(m.mac));
        a.Eq("orbtallix.search.ip", ip);
        a.Eq("orbtallix.search.name", config::DecodeModuleText(m.name()));
        a.Eq("orbtallix.search.version", legacy ? "1.0" : (m.searchLength == 255 ? "?" : std::to_string(m.version)));
        if (legacy) a.Eq("orbtallix.search.ip_text", ip);
        a.Eq("ip.src", ip);
        a.Eq("ip.dst", "127.0.0.1");
        a.Eq("udp.dstport", "60000");

        // Read request and its reply with the whole configuration.
        const auto requests = Find(packets, 0x02, m.mac);
        ASSERT_EQ(requests.size(), 1u);
        Expect(*requests[0], where + " read request").Eq("orbtallix.length", "0");
        const auto replies = Find(packets, 0x82, m.mac);
        ASSERT_EQ(replies.size(), 1u);
        const Expect r(*replies[0], where + " read reply");
        r.Num("orbtallix.length", legacy ? 55 : 204);
        if (legacy)
            ExpectLegacy(r, m.legacy);
        else
            ExpectBlock(r, m.config);
    }

    // The names as shown, independent of the decoder used above.
    EXPECT_EQ(Show(*Find(packets, 0x82, modules[0].mac).at(0), "orbtallix.name"),
              "\xE6\xA8\xA1\xE5\x9D\x97"
              "A");
    EXPECT_EQ(Show(*Find(packets, 0x82, modules[1].mac).at(0), "orbtallix.name"), "专业-2");
    EXPECT_EQ(Show(*Find(packets, 0x84, modules[1].mac).at(0), "orbtallix.search.name"), "专业-2");
    // The password is withheld from the file itself, not only from the tree.
    for (const auto& p : packets)
        for (const auto& [name, field] : p) EXPECT_EQ(field.show.find("s3cret"), std::string::npos) << name;
    EXPECT_EQ(FileBytes(pcap_).find("s3cret"), std::string::npos);
    EXPECT_EQ(Show(*Find(packets, 0x82, modules[0].mac).at(0), "orbtallix.login.password"), "(withheld)");

    // Writes: the request carries the new block and the host's MAC, the
    // acknowledgement echoes it.
    struct WriteCase {
        proto::Mac mac;
        bool legacy;
    };
    for (const WriteCase& w : {WriteCase{modules[0].mac, false}, WriteCase{modules[3].mac, true}}) {
        for (unsigned code : {0x01u, 0x81u}) {
            const auto found = Find(packets, code, w.mac);
            ASSERT_EQ(found.size(), 1u) << std::hex << code;
            const Expect e(*found[0], proto::FormatMac(w.mac) + (code == 0x01 ? " write" : " write reply"));
            e.Eq("orbtallix.host_mac", MacText(kHostMac));
            if (w.legacy)
                ExpectLegacy(e, writtenLegacy);
            else
                ExpectBlock(e, written);
        }
    }
    EXPECT_EQ(Show(*Find(packets, 0x01, modules[0].mac).at(0), "orbtallix.port1.baud"), "57600");
    EXPECT_EQ(Show(*Find(packets, 0x81, modules[3].mac).at(0), "orbtallix.port1.baud"), "19200");
}

// With secrets kept the bytes are in the file (its owner's only) and the
// tree still does not repeat them.
TEST_F(DissectorTest, KeptPasswordsStayInTheBytesNotInTheTree) {
    auto modules = Modules();
    modules.resize(1);
    auto server = StartLoopbackSim(modules);
    ASSERT_NE(server, nullptr);
    capture::PcapWriter writer;
    ASSERT_TRUE(writer.Open(pcap_, "127.0.0.1", 0, "127.0.0.1", server->Port(), capture::Secrets::Keep).ok());
    EXPECT_EQ(fs::status(pcap_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    client::Session session(LoopbackAdapter(), LoopbackOptions(server->Port()));
    session.SetTap(writer.AsTap());
    ASSERT_TRUE(session.Read(modules[0].generation, modules[0].mac).ok());
    writer.Close();
    EXPECT_NE(FileBytes(pcap_).find("s3cret!"), std::string::npos);
    const auto packets = Decoded();
    const auto replies = Find(packets, 0x82, modules[0].mac);
    ASSERT_EQ(replies.size(), 1u);
    ExpectBlock(Expect(*replies[0], "kept read reply"), modules[0].config, capture::Secrets::Keep);
}

// Frames no module of the simulator sends: cut and long datagrams, texts
// without their NUL, unknown codes, other ports.
TEST_F(DissectorTest, OddFramesDecodeWithoutErrors) {
    const proto::Mac mac{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0x01};
    proto::DeviceConfig block = sim::MakeCurrentModule(3, 0).config;
    proto::ConfigFrame read;
    read.setSignature(proto::kCurrentSignature);
    read.setCommand(0x82);
    read.setTargetMac(mac);
    read.setLength(proto::kDeviceConfigLength);
    std::copy(block.bytes().begin(), block.bytes().end(), read.payload().begin());

    // A name in the code page (not valid UTF-8) running to the frame's last
    // byte, no NUL; the version byte is its last character.
    proto::ConfigFrame longName = proto::EncodeCurrentSearchAnswer(mac, {10, 0, 0, 5}, "", 7, 254);
    std::string longNameShown;
    for (std::size_t i = 34; i + 1 < proto::kFrameSize; i += 2) {
        longName.bytes()[i] = 0xBF;
        longName.bytes()[i + 1] = 0xE9;  // 块
        longNameShown += "\xE5\x9D\x97";
    }
    longName.bytes()[284] = 'Z';
    longNameShown += "Z";

    proto::ConfigFrame legacyNoNul = proto::EncodeLegacySearchAnswer(mac, "10.0.0.6", "X");
    for (std::size_t i = 30; i < proto::kFrameSize; ++i) legacyNoNul.bytes()[i] = '1';

    proto::ConfigFrame unknown;
    unknown.setSignature(proto::kCurrentSignature);
    unknown.setCommand(0x99);
    unknown.setTargetMac(mac);
    unknown.setLength(3);
    unknown.payload()[0] = 0xAB;

    struct Case {
        const char* what;
        proto::ConfigFrame frame;
        std::size_t kept, length;                                 // bytes recorded, datagram length
        std::vector<std::pair<std::string, std::string>> fields;  // show values; "" = absent
    };
    const std::vector<Case> cases = {
        {"read reply cut after port 2's baud rate",
         read,
         30 + 74 + 16,
         30 + 74 + 16,
         {{"orbtallix.name", "SIM-C0000"},
          {"orbtallix.port2.baud", "115200"},
          {"orbtallix.port2.data_bits", ""},
          {"orbtallix.port1.baud", ""},
          {"_ws.expert.message", "Datagram shorter than 285 bytes: the rest reads as zeros"}}},
        {"read reply longer than a frame",
         read,
         285,
         400,
         {{"orbtallix.ip", "10.213.1.1"}, {"orbtallix.port1.baud", "115200"}}},
        {"name without NUL in the code page",
         longName,
         285,
         285,
         {{"orbtallix.search.name", longNameShown}, {"orbtallix.search.version", "90"}}},
        {"legacy answer whose IP text has no NUL",
         legacyNoNul,
         285,
         285,
         {{"orbtallix.search.ip_text", std::string(255, '1')},
          {"orbtallix.search.name", ""},
          {"orbtallix.search.ip", ""},
          {"orbtallix.search.version", "1.0"}}},
        {"unknown code", unknown, 285, 285, {{"orbtallix.command", "0x99"}, {"orbtallix.payload", "ab:00:00"}}},
        {"header only", read, 30, 30, {{"orbtallix.length", "204"}, {"orbtallix.name", ""}}},
    };

    // Ports other than 50000 and 60000: the signature alone finds the frames.
    capture::PcapWriter writer;
    ASSERT_TRUE(writer.Open(pcap_, "192.168.5.1", 41000, "192.168.5.255", 42000).ok());
    for (const auto& c : cases)
        ASSERT_TRUE(writer
                        .RecordAt(net::Direction::Received, std::span(c.frame.bytes()).first(c.kept), c.length,
                                  std::chrono::system_clock::now())
                        .ok());
    writer.Close();

    const auto packets = Decoded();
    ASSERT_EQ(packets.size(), cases.size()) << tsharkErr_;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(Show(packets[i], "udp.srcport"), "42000");
        ASSERT_EQ(packets[i].count("orbtallix.command"), 1u);
        for (const auto& [name, show] : cases[i].fields) {
            if (show.empty() && name != "orbtallix.search.name" && name != "orbtallix.name")
                EXPECT_EQ(packets[i].count(name), 0u) << name;
            else
                EXPECT_EQ(Show(packets[i], name), show) << name;
        }
    }
}

}  // namespace
}  // namespace orb::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* override = std::getenv("ORB_TSHARK");
    std::string tshark = override != nullptr ? override : "";
    if (tshark.empty()) {
        const char* path = std::getenv("PATH");
        std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/tshark";
            if (::access(candidate.c_str(), X_OK) == 0) {
                tshark = candidate;
                break;
            }
        }
    }
    if (tshark.empty() || ::access(tshark.c_str(), X_OK) != 0) {
        std::printf("tshark not found (Debian package tshark): skipped\n");
        return 77;
    }
    orb::test::g_tshark = tshark;
    return RUN_ALL_TESTS();
}
