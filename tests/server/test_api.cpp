// The routes without HTTP, against the simulator on loopback: every refusal
// that needs no module reaches none, a PATCH writes only the fields it
// names, and a stale If-Match writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "client/job_runner.h"
#include "config/fields.h"
#include "config/json_form.h"
#include "engine_fixture.h"
#include "fleet/copy_plan.h"
#include "fleet/plan.h"
#include "protocol/mac.h"
#include "server/api.h"
#include "server/watch.h"
#include "sim/module.h"
#include "sim/server.h"

namespace orb::test {
namespace {

using server::ApiReply;
using server::ApiRequest;

class ApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        modules_ = sim::MakeModules(7, 2, 1);
        sim::Behaviour behaviour;
        behaviour.rebootMs = 0;  // a written module answers the next request at once
        sim_ = StartLoopbackSim(modules_, behaviour);
        ASSERT_NE(sim_, nullptr);
        runner_ = std::make_unique<client::JobRunner>(LoopbackConfig(sim_->Port()));
        runner_->SetAdapters({LoopbackAdapter()});
        api_ = std::make_unique<server::Api>(*runner_);
    }
    ApiReply Call(std::string method, std::string path, std::string body = {},
                  std::map<std::string, std::string> params = {}, std::map<std::string, std::string> headers = {}) {
        return api_->Handle(
            {std::move(method), std::move(path), std::move(params), std::move(body), std::move(headers)});
    }
    std::string ConfigPath(int i) const {
        return "/api/v1/modules/" + proto::FormatMac(modules_[static_cast<std::size_t>(i)].mac) + "/config";
    }
    proto::DeviceConfig::Bytes Stored(int i) {
        proto::DeviceConfig::Bytes out{};
        sim_->WithSimulator([&](sim::Simulator& s) {
            for (const auto& m : s.modules())
                if (m.mac == modules_[static_cast<std::size_t>(i)].mac) out = m.config.bytes();
        });
        return out;
    }

    // The end of the job a 202 named, waited for on the event stream (the
    // events before it kept in `seen`); null when it did not end in time.
    config::Json EndOf(const ApiReply& started, std::vector<config::Json>* seen = nullptr) {
        const auto body = config::ParseJson(started.body);
        if (started.status != 202 || !body) return nullptr;
        const auto job = (*body)["job"];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::uint64_t at = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            const server::EventBatch batch = api_->Events().Next(at, std::chrono::milliseconds(500));
            at = batch.position;
            for (const server::Event& e : batch.events) {
                auto data = config::ParseJson(e.data).value();
                if (e.type == "end" && data["id"] == job) return data;
                if (seen != nullptr && data.value("job", config::Json()) == job) seen->push_back(data);
            }
        }
        return nullptr;
    }

    std::vector<sim::SimModule> modules_;
    std::unique_ptr<sim::SimServer> sim_;
    std::unique_ptr<client::JobRunner> runner_;
    std::unique_ptr<server::Api> api_;
};

TEST_F(ApiTest, RefusalsThatNeedNoModuleReachNone) {
    const std::string path = ConfigPath(0);
    struct Case {
        const char* what;
        std::string method, path, body;
        std::map<std::string, std::string> params;
        int status;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"bad JSON", "PATCH", path, "{\"name\":", {}, 400, "body"},
        {"a MAC of five bytes", "PATCH", "/api/v1/modules/02:0C:00:00:00/config", "{}", {}, 400, "mac"},
        {"an IP starting with 0", "PATCH", path, R"({"ip": "0.1.2.3"})", {}, 400, "ip"},
        {"a value out of range", "PATCH", path, R"({"port1": {"dataBits": 9}})", {}, 400, "port1.dataBits"},
        {"outside the scope",
         "PATCH",
         path,
         R"({"port2.baudRate": 9600})",
         {{"scope", "port1"}},
         400,
         "port2.baudRate"},
        {"an unknown scope", "PATCH", path, R"({"name": "x"})", {{"scope", "most"}}, 400, "scope"},
        {"a .cfg of 10 bytes", "PUT", path, std::string(10, '\0'), {}, 400, "body"},
        {"a plan with no field a module has", "POST", "/api/v1/apply", R"({"defaults": {"colour": 1}})", {}, 400, ""},
        {"an unknown format", "GET", path, "", {{"format", "xml"}}, 400, "format"},
        {"a cancel of no job", "DELETE", "/api/v1/jobs/12x", "", {}, 404, "id"},
    };
    for (const Case& c : cases) {
        const ApiReply reply = Call(c.method, c.path, c.body, c.params);
        const auto body = config::ParseJson(reply.body);
        ASSERT_TRUE(body) << c.what;
        EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
        if (!c.field.empty()) {
            EXPECT_EQ((*body)["error"].value("field", ""), c.field) << c.what << ": " << reply.body;
        }
    }
    EXPECT_EQ(sim_->RequestsSeen(), 0u);
    EXPECT_FALSE(runner_->Busy());
}

// A search's and a plan's targets as --target takes them: a refused one
// sends nothing; one that is taken replaces the destination for that job
// alone (the simulator listens on 127.0.0.1 only, so 127.0.0.9 reaches none).
TEST_F(ApiTest, TargetsOfASearchAndAPlan) {
    const std::string mac = proto::FormatMac(modules_[0].mac);
    struct Refusal {
        const char* what;
        std::string path, body;
    };
    for (const Refusal& c : std::vector<Refusal>{
             {"a range wider than /20", "/api/v1/search", R"({"targets": "10.0.0.0/8"})"},
             {"not a text", "/api/v1/search", R"({"targets": [5]})"},
             {"not a host name", "/api/v1/search", R"({"targets": ["no_such host"]})"},
             {"a second one that is bad", "/api/v1/search", R"({"targets": ["127.0.0.1", "1.2.3.4/33"]})"},
             {"a plan's, routed from no adapter of serve's", "/api/v1/apply",
              R"({"select": [")" + mac + R"("], "defaults": {"port1.baudRate": 9600}, "targets": ["192.0.2.7"]})"},
         }) {
        const ApiReply reply = Call("POST", c.path, c.body);
        EXPECT_EQ(reply.status, 400) << c.what << ": " << reply.body;
        EXPECT_EQ(config::ParseJson(reply.body).value()["error"].value("field", ""), "targets") << c.what;
    }
    EXPECT_EQ(sim_->RequestsSeen(), 0u);

    const auto modulesFound = [&](const std::string& body) {
        const config::Json end = EndOf(Call("POST", "/api/v1/search", body));
        return end.is_null() ? -1 : end["end"].value("modules", -1);
    };
    const int all = static_cast<int>(modules_.size());
    EXPECT_EQ(modulesFound(R"({"wait": 0.3, "targets": ["127.0.0.9"]})"), 0);
    EXPECT_EQ(modulesFound(R"({"wait": 0.3, "targets": "127.0.0.1"})"), all);
    EXPECT_EQ(modulesFound(R"({"wait": 0.3})"), all) << "serve's own destination again after a search with targets";

    // A plan's targets: away from the modules the selected one is not found
    // and nothing is written; at them it is changed.
    const std::string plan = R"({"select": [")" + mac + R"("], "defaults": {"port1.baudRate": 9600}, "targets": [")";
    const auto before = Stored(0);
    const config::Json away =
        EndOf(Call("POST", "/api/v1/apply", plan + R"(127.0.0.9"]})", {}, {{"reboot_wait", "0"}}));
    EXPECT_NE(away["end"]["error"].value("text", "").find(mac), std::string::npos) << away.dump();
    EXPECT_EQ(Stored(0), before) << away.dump();
    const config::Json at = EndOf(Call("POST", "/api/v1/apply", plan + R"(127.0.0.1"]})", {}, {{"reboot_wait", "0"}}));
    EXPECT_EQ(at["state"], "done") << at.dump();
    EXPECT_EQ(at["end"]["summary"]["changed"], 1) << at.dump();
}

// An apply's progress carries each module's steps as values on the event
// stream, the last of each as its end has it, with the window's words.
TEST_F(ApiTest, ApplyProgressPerModuleAsValues) {
    std::vector<config::Json> seen;
    const config::Json end = EndOf(
        Call("POST", "/api/v1/apply", R"({"select": "all", "defaults": {"port1.destPort": 9100, "destPort": 9100}})",
             {}, {{"reboot_wait", "0"}}),
        &seen);
    ASSERT_EQ(end["state"], "done") << end.dump();
    std::map<std::string, std::vector<config::Json>> steps;
    for (const config::Json& e : seen)
        if (e["progress"].contains("mac")) steps[e["progress"]["mac"]].push_back(e["progress"]);
    ASSERT_EQ(steps.size(), end["end"]["modules"].size());
    for (const config::Json& m : end["end"]["modules"]) {
        const auto& told = steps[m["mac"]];
        ASSERT_FALSE(told.empty());
        const config::Json& last = told.back();
        EXPECT_TRUE(last["final"]);
        EXPECT_EQ(last["outcome"], m["outcome"]) << last.dump();
        EXPECT_EQ(last["changes"], m["changes"]);
        EXPECT_FALSE(last["outcome_words"]["zh"].get<std::string>().empty());
        EXPECT_EQ(last["text"].get<std::string>().substr(0, 17), m["mac"].get<std::string>());
        // Read, written, verified: its write told before its end.
        ASSERT_EQ(told.size(), 3u) << m.dump();
        EXPECT_EQ(told[1]["step"], "written");
        EXPECT_TRUE(told[1]["written"]);
    }
}

// Each refusal's reason as the rule that refused typed it, before any
// module is asked.
TEST_F(ApiTest, RefusalReasonsAsTheRulesTypeThem) {
    struct Case {
        std::string body;
        std::map<std::string, std::string> params;
        std::string field, reason;
    };
    for (const Case& c : std::vector<Case>{
             {R"({"port1": {"dataBits": 9}})", {}, "port1.dataBits", "value"},
             {R"({"ip": "0.1.2.3"})", {}, "ip", "address"},
             {R"({"name": "123456789012345678901"})", {}, "name", "too_long"},
             {R"({"port2.baudRate": 9600})", {{"scope", "port1"}}, "port2.baudRate", "scope"},
             {R"({"colour": 1})", {}, "colour", "unknown_field"},
         }) {
        const ApiReply reply = Call("PATCH", ConfigPath(0), c.body, c.params);
        const config::Json error = config::ParseJson(reply.body).value()["error"];
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_EQ(error.value("field", ""), c.field) << reply.body;
        EXPECT_EQ(error.value("reason", ""), c.reason) << reply.body;
        EXPECT_EQ(error["refusals"][0].value("kind", ""), c.reason) << reply.body;
    }
    EXPECT_EQ(sim_->RequestsSeen(), 0u);
}

// An option's refusal in the core's words, the bound the command line's
// option has, in both languages; nothing sent.
TEST_F(ApiTest, OptionRefusalsInTheCoresWords) {
    struct Case {
        std::string path, body;
        std::map<std::string, std::string> params;
        std::string field, text;
    };
    for (const Case& c : std::vector<Case>{
             {"/api/v1/search", R"({"wait": 0.05})", {}, "wait", "expected seconds from 0.1 to 60"},
             {"/api/v1/search", R"({"wait": "2"})", {}, "wait", "expected seconds from 0.1 to 60"},
             {"/api/v1/search", R"({"expect": 1.5})", {}, "expect", "expected a whole number from 1 to 100000"},
             {"/api/v1/search",
              R"({"mac": ["02:0C"]})",
              {},
              "mac",
              "\"02:0C\": expected six hexadecimal pairs such as 02:0d:00:00:00:01 or 02-0D-00-00-00-01"},
             {"/api/v1/search",
              R"({"expect": 2, "mac": "02:0C:00:00:00:01"})",
              {},
              "expect",
              "expect and mac: choose one"},
             {"/api/v1/search", R"({"colour": 1})", {}, "colour", "unknown key"},
             {"/api/v1/apply",
              R"({"select": "all", "defaults": {"dhcp": true}})",
              {{"reboot_wait", "121"}},
              "reboot_wait",
              "\"121\": expected seconds from 0 to 120"},
         }) {
        const ApiReply reply = Call("POST", c.path, c.body, c.params);
        const config::Json error = config::ParseJson(reply.body).value()["error"];
        EXPECT_EQ(reply.status, 400) << c.body;
        EXPECT_EQ(error.value("field", ""), c.field) << c.body;
        EXPECT_EQ(error.value("text", ""), c.text) << c.body;
        EXPECT_FALSE(error.value("text_zh", "").empty()) << c.body;
        EXPECT_NE(error.value("text_zh", ""), c.text) << c.body;
    }
    EXPECT_EQ(sim_->RequestsSeen(), 0u);
}

TEST_F(ApiTest, PatchWritesOnlyTheFieldsItNames) {
    auto before = Stored(0);
    const ApiReply reply = Call("PATCH", ConfigPath(0), R"({"port1": {"destPort": 9100}})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto after = Stored(0);
    // Only the two bytes of port 1's destination port differ.
    proto::ModuleConfig expected(proto::DeviceConfig{before});
    ASSERT_TRUE(config::Set(expected, "port1.destPort", "9100").ok());
    EXPECT_TRUE(std::equal(after.begin(), after.end(), expected.bytes().begin()));
    EXPECT_NE(before, after);
}

// A job that finds the port held waits in line, as a read does: it is
// listed while it waits, answers 202 once the holder has ended, and runs.
TEST_F(ApiTest, ASearchWaitsInLineBehindTheJobThatHoldsThePort) {
    std::promise<void> release;
    client::Job holder;
    holder.name = "holder";
    holder.work = [gate = release.get_future().share()](client::JobContext&) { gate.wait(); };
    const auto held = runner_->Submit(std::move(holder));
    ASSERT_TRUE(held.ok());

    auto answer = std::async(std::launch::async, [this] { return Call("POST", "/api/v1/search", R"({"expect": 3})"); });
    const std::string queued = "/api/v1/jobs/" + std::to_string(*held + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Call("GET", queued).status != 200) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the search was not put in line";
        std::this_thread::yield();
    }
    EXPECT_NE(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // still in line
    release.set_value();
    const ApiReply started = answer.get();
    ASSERT_EQ(started.status, 202) << started.body;
    EXPECT_EQ(config::ParseJson(started.body).value()["job"], *held + 1);
}

TEST_F(ApiTest, AStaleIfMatchWritesNothing) {
    const ApiReply read = Call("GET", ConfigPath(1));
    ASSERT_EQ(read.status, 200);
    const std::string tag = read.headers.at("ETag");
    ASSERT_EQ(Call("PATCH", ConfigPath(1), R"({"name": "First"})", {}, {{"if-match", tag}}).status, 200);
    const auto stored = Stored(1);
    const ApiReply late = Call("PATCH", ConfigPath(1), R"({"name": "Second"})", {}, {{"if-match", tag}});
    EXPECT_EQ(late.status, 412) << late.body;
    EXPECT_EQ(Stored(1), stored);
    const auto body = config::ParseJson(late.body).value();
    EXPECT_EQ(body["current"]["name"], "First");
    EXPECT_EQ(body["changes"][0]["field"], "name");
}

// The modules' list is made once per change of the rows and kept: polls
// between changes share one body, and one that names the list's ETag gets
// 304 without it; the rows of a new search give a new body and tag.
TEST_F(ApiTest, TheModulesListIsKeptUntilTheRowsChange) {
    const auto text = [](const ApiReply& r) { return r.shared ? *r.shared : r.body; };
    const ApiReply empty = Call("GET", "/api/v1/modules");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(config::ParseJson(text(empty)).value(), config::Json::array());
    const std::string emptyTag = empty.headers.at("ETag");

    const ApiReply started = Call("POST", "/api/v1/search", R"({"expect": 3})");
    ASSERT_EQ(started.status, 202) << started.body;
    const std::string job = "/api/v1/jobs/" + config::ParseJson(started.body).value()["job"].dump();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (config::ParseJson(Call("GET", job).body).value()["state"] == "running") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the search did not end";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    const ApiReply full = Call("GET", "/api/v1/modules", {}, {}, {{"if-none-match", emptyTag}});
    ASSERT_EQ(full.status, 200);
    ASSERT_TRUE(full.shared);
    const auto rows = config::ParseJson(*full.shared).value();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_TRUE(row.contains("mac") && row["marks"].is_array()) << row.dump();
    const std::string tag = full.headers.at("ETag");
    EXPECT_NE(tag, emptyTag);

    const ApiReply again = Call("GET", "/api/v1/modules");
    EXPECT_EQ(again.shared, full.shared);  // the same bytes, not made again
    EXPECT_EQ(again.headers.at("ETag"), tag);
    for (const std::string& known : {tag, "\"other\", W/" + tag, std::string("*")}) {
        const ApiReply same = Call("GET", "/api/v1/modules", {}, {}, {{"if-none-match", known}});
        EXPECT_EQ(same.status, 304) << known;
        EXPECT_TRUE(text(same).empty()) << known;
        EXPECT_EQ(same.headers.at("ETag"), tag);
    }
    EXPECT_EQ(Call("GET", "/api/v1/modules", {}, {}, {{"if-none-match", "\"other\""}}).status, 200);
}

// serve --watch on the runner the routes use: rounds go on while a user's
// read waits its turn (at most one round), the list keeps a module that went
// silent, marked down, and a stop during the rounds ends them. The snapshot
// is read here while the watch's thread publishes the next.
TEST_F(ApiTest, WatchKeepsTheListInPlaceAndLetsAUsersJobThrough) {
    server::WatchOptions options;
    options.interval = std::chrono::milliseconds(20);
    server::Watch watch(*runner_, options,
                        [this](const server::WatchSnapshot& s) { api_->SetWatched(s, runner_->Adapters()); });
    watch.Start();
    const auto until = [&](const std::function<bool(const server::WatchSnapshot&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(*watch.Snapshot())) return true;
            std::this_thread::yield();
        }
        return false;
    };
    ASSERT_TRUE(until([&](const auto& s) { return s.searchModules == modules_.size(); }));

    const ApiReply read = Call("GET", ConfigPath(0));
    EXPECT_EQ(read.status, 200) << read.body;

    const std::string silent = proto::FormatMac(modules_[0].mac);
    sim_->WithSimulator([](sim::Simulator& s) { s.modules()[0].mac[5] ^= 0x80; });  // it answers no more as itself
    ASSERT_TRUE(until([&](const auto& s) {
        return std::any_of(s.modules.begin(), s.modules.end(),
                           [&](const server::WatchedModule& m) { return m.row.mac == silent && !m.up; });
    }));
    const ApiReply listed = Call("GET", "/api/v1/modules");
    const auto list = config::ParseJson(listed.shared ? *listed.shared : listed.body).value();
    bool marked = false;
    for (const auto& row : list)
        if (row["mac"] == silent) marked = row["up"] == false && row["last_seen"].is_number_integer();
    EXPECT_TRUE(marked) << list.dump();
    EXPECT_EQ(list.size(), modules_.size() + 1);  // the silent one kept beside its stand-in
    watch.Stop();
    EXPECT_EQ(watch.Snapshot()->errors.at("search"), 0u);
}

// The page's apply dialog asks for the plan the window's dialog makes:
// the same plan, from the configuration the page shows, reaching no module.
TEST_F(ApiTest, ACopyPlanIsTheWindowsPlanAndTouchesNoModule) {
    const proto::ModuleConfig source(modules_[0].config);
    const std::string sourceJson = config::ToJson(source).dump();
    const std::string a = proto::FormatMac(modules_[0].mac), b = proto::FormatMac(modules_[1].mac);
    const ApiReply reply = Call("POST", "/api/v1/apply/copy-plan",
                                R"({"source": )" + sourceJson + R"(, "parts": ["basic", "port1"], "select": [")" + a +
                                    R"(", ")" + b + R"("]})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const proto::Mac macs[] = {modules_[0].mac, modules_[1].mac};
    const auto window = fleet::CopyPlanJson(source, fleet::kCopyBasic | fleet::kCopyPort1, macs);
    ASSERT_TRUE(window.ok());
    EXPECT_EQ(config::ParseJson(reply.body).value(), *window);
    // Posted on, it is a plan apply takes.
    EXPECT_TRUE(fleet::ParsePlan(config::ParseJson(reply.body).value()).ok());

    struct Case {
        const char* what;
        std::string body, field;
    };
    const std::vector<Case> refused = {
        {"no source", R"({"parts": ["port1"], "select": [")" + a + R"("]})", "source"},
        {"a part no module has", R"({"source": )" + sourceJson + R"(, "parts": ["port3"], "select": [")" + a + R"("]})",
         "parts"},
        {"a bad MAC", R"({"source": )" + sourceJson + R"(, "parts": ["port1"], "select": ["02:0C"]})", "select"},
        {"an unknown key", R"({"source": )" + sourceJson + R"(, "colour": 1})", "colour"},
        {"no part", R"({"source": )" + sourceJson + R"(, "parts": [], "select": [")" + a + R"("]})", ""},
        {"no module", R"({"source": )" + sourceJson + R"(, "parts": ["port2"], "select": []})", ""},
    };
    for (const Case& c : refused) {
        const ApiReply r = Call("POST", "/api/v1/apply/copy-plan", c.body);
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
        if (!c.field.empty()) {
            EXPECT_EQ(config::ParseJson(r.body).value()["error"].value("field", ""), c.field) << c.what;
        }
    }
    EXPECT_EQ(sim_->RequestsSeen(), 0u);
}

// A module the last search listed is read as the window reads it: in its own
// generation, on the adapter it answered on, ending at its answer. One not
// listed is asked in both generations, as a MAC typed by a person.
TEST_F(ApiTest, AListedModuleIsAskedInItsOwnGenerationAlone) {
    const auto requestsFor = [&](int i) {
        const std::uint64_t before = sim_->RequestsSeen();
        const ApiReply read = Call("GET", ConfigPath(i));
        EXPECT_EQ(read.status, 200) << read.body;
        const auto generation = config::ParseJson(read.body).value()["generation"];
        EXPECT_EQ(generation,
                  modules_[static_cast<std::size_t>(i)].generation == proto::Generation::Legacy ? "legacy" : "current");
        return sim_->RequestsSeen() - before;
    };
    EXPECT_EQ(requestsFor(2), 2u) << "not listed yet: both generations asked";

    const ApiReply started = Call("POST", "/api/v1/search", R"({"expect": 3})");
    ASSERT_FALSE(EndOf(started).is_null()) << started.body;
    for (int i : {0, 2}) EXPECT_EQ(requestsFor(i), 1u) << "module " << i;
    // A write reads first the same way: one read, one write.
    const std::uint64_t before = sim_->RequestsSeen();
    ASSERT_EQ(Call("PATCH", ConfigPath(0), R"({"port1": {"destPort": 9101}})").status, 200);
    EXPECT_EQ(sim_->RequestsSeen() - before, 2u);
}

}  // namespace
}  // namespace orb::test
