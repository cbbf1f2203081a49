// A refusal of the write rules as a value: the field and the reason the rule
// gave, and its Chinese text from the window's own words.
#include <gtest/gtest.h>

#include "config/refusal_words.h"
#include "config/write_request.h"

namespace orb::config {
namespace {

struct RefusalCase {
    const char* name;
    Problem problem;  // as a rule gives it
    const char* field;
    const char* kind;
    const char* zhStart;  // the window's caption or message the Chinese text starts with
};

class DescribeRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DescribeRefusalTest, NamesFieldKindAndWindowWords) {
    const RefusalCase& c = GetParam();
    const Refusal r = DescribeRefusal(c.problem);
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.en, c.problem.text);
    EXPECT_TRUE(r.zh.starts_with(c.zhStart)) << r.zh;
    // The reason itself stays readable beside the window's words.
    EXPECT_NE(r.zh.find(c.problem.text), std::string::npos) << r.zh;
}

// Each refusal as the rules themselves give it, typed where they refuse.
Problem Partial(const char* json, const char* scope = "all") {
    const auto problems = PartialProblems(Json::parse(json), std::nullopt, *FindWriteScope(scope));
    return problems.size() == 1 ? problems[0] : Problem{"", RefusalReason::Value, "not one problem"};
}

INSTANTIATE_TEST_SUITE_P(
    Rules, DescribeRefusalTest,
    ::testing::Values(RefusalCase{"value_out_of_range", Partial(R"({"port1": {"dataBits": 9}})"), "port1.dataBits",
                                  "value", "端口1 串口数据位: "},
                      RefusalCase{"address", Partial(R"({"gateway": "0.0.0.1"})"), "gateway", "address", "网关: "},
                      RefusalCase{"name_too_long", Partial(R"({"name": "123456789012345678901"})"), "name", "too_long",
                                  "设备名: 最多20个字节!"},
                      RefusalCase{"outside_the_scope", Partial(R"({"port2.baudRate": 9600})", "port1"),
                                  "port2.baudRate", "scope", "端口2 串口波特率: "},
                      RefusalCase{"unknown_field", Partial(R"({"colour": 1})"), "colour", "unknown_field", "colour: "},
                      RefusalCase{"read_only",
                                  *ChangeProblem("identity.serialNumber", 3, {std::nullopt, &WriteAllScope()}),
                                  "identity.serialNumber", "read_only", ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A line no rule typed: the field it starts with, the kind "value".
TEST(DescribeRefusal, AnUntypedLineNamesItsFieldAndNoReason) {
    const Refusal named = DescribeRefusal("port1.dataBits: 9 is outside 5-8");
    EXPECT_EQ(named.field, "port1.dataBits");
    EXPECT_EQ(named.kind, "value");
    EXPECT_TRUE(named.zh.starts_with("端口1 串口数据位: ")) << named.zh;
    const Refusal none = DescribeRefusal("expected a JSON object");
    EXPECT_EQ(none.field, "");
    EXPECT_EQ(none.kind, "value");
    EXPECT_TRUE(none.zh.starts_with("设置参数不正确")) << none.zh;
}

TEST(PartialProblems, EachFieldNamedAndReadOnlyLeftToTheModule) {
    const Json json = Json::parse(R"({"ip": "0.1.2.3", "port1": {"dataBits": 9}, "mac": "02:0C:00:00:00:09",
                                     "name": null})");
    const auto problems = PartialProblems(json, proto::Generation::Current, WriteAllScope());
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[0].text.starts_with("ip: 0.1.2.3: ")) << problems[0].text;
    EXPECT_EQ(problems[0].reason, RefusalReason::Address);
    EXPECT_TRUE(problems[1].text.starts_with("port1.dataBits: ")) << problems[1].text;
    EXPECT_EQ(problems[1].field, "port1.dataBits");
    // A legacy module takes its whole record whatever the scope asked.
    EXPECT_TRUE(
        PartialProblems(Json::parse(R"({"baudRate": 9600})"), proto::Generation::Legacy, *FindWriteScope("port1"))
            .empty());
}

}  // namespace
}  // namespace orb::config
