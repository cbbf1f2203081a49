// A refusal line of the write rules as a value: the field it names, its
// kind, and its Chinese text from the window's own words.
#include <gtest/gtest.h>

#include "config/refusal_words.h"
#include "config/write_request.h"

namespace orb::config {
namespace {

struct RefusalCase {
    const char* name;
    const char* line;
    const char* field;
    const char* kind;
    const char* zhStart;  // the window's caption or message the Chinese text starts with
};

class DescribeRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DescribeRefusalTest, NamesFieldKindAndWindowWords) {
    const RefusalCase& c = GetParam();
    const Refusal r = DescribeRefusal(c.line);
    EXPECT_EQ(r.field, c.field);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.en, c.line);
    EXPECT_TRUE(r.zh.starts_with(c.zhStart)) << r.zh;
    // The reason itself stays readable beside the window's words.
    EXPECT_NE(r.zh.find(c.line), std::string::npos) << r.zh;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DescribeRefusalTest,
    ::testing::Values(
        RefusalCase{"value_out_of_range", "port1.dataBits: 9 is outside 5-8", "port1.dataBits", "value",
                    "端口1 串口数据位: "},
        RefusalCase{"address", "gateway: 0.0.0.1: the first number must not be 0", "gateway", "address", "网关: "},
        RefusalCase{"name_too_long", "name: text too long (21 bytes in the modules' code page, at most 20)", "name",
                    "too_long", "设备名: 最多20个字节!"},
        RefusalCase{"outside_the_scope",
                    "port2.baudRate: not written by scope port1 (it writes bytes 139-203 of the block)",
                    "port2.baudRate", "scope", "端口2 串口波特率: "},
        RefusalCase{"unknown_field", "unknown field \"colour\"", "colour", "unknown_field", "colour: "},
        RefusalCase{"no_field", "expected a JSON object", "", "value", "设置参数不正确"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(PartialProblems, EachFieldNamedAndReadOnlyLeftToTheModule) {
    const Json json = Json::parse(R"({"ip": "0.1.2.3", "port1": {"dataBits": 9}, "mac": "02:0C:00:00:00:09",
                                     "name": null})");
    const auto problems = PartialProblems(json, proto::Generation::Current, WriteAllScope());
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_TRUE(problems[0].starts_with("ip: 0.1.2.3: ")) << problems[0];
    EXPECT_TRUE(problems[1].starts_with("port1.dataBits: ")) << problems[1];
    // A legacy module takes its whole record whatever the scope asked.
    EXPECT_TRUE(
        PartialProblems(Json::parse(R"({"baudRate": 9600})"), proto::Generation::Legacy, *FindWriteScope("port1"))
            .empty());
}

}  // namespace
}  // namespace orb::config
