// The routes without HTTP, against the simulator on loopback: every refusal
// that needs no module reaches none, a PATCH writes only the fields it
// names, and a stale If-Match writes nothing.
#include <gtest/gtest.h>

#include <memory>

#include "client/job_runner.h"
#include "config/fields.h"
#include "config/json_form.h"
#include "engine_fixture.h"
#include "fleet/copy_plan.h"
#include "fleet/plan.h"
#include "protocol/mac.h"
#include "server/api.h"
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

}  // namespace
}  // namespace orb::test
