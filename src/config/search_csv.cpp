#include "config/search_csv.h"

#include "config/text_codec.h"

namespace orb::config {

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string_view GenerationWord(const proto::SearchRow& row) {
    return row.generation() == proto::Generation::Legacy ? "legacy" : "current";
}

std::string SearchCsvLine(const proto::SearchRow& row) {
    return std::string(GenerationWord(row)) + "," + CsvField(DecodeModuleText(row.name)) + "," +
           CsvField(DecodeModuleText(row.ip)) + "," + CsvField(row.mac) + "," +
           CsvField(DecodeModuleText(row.version)) + "," + CsvField(row.adapter) + "\n";
}

std::string SearchCsv(std::span<const proto::SearchRow> rows) {
    std::string out(kSearchCsvHeader);
    for (const proto::SearchRow& row : rows) out += SearchCsvLine(row);
    return out;
}

Json SearchRowJson(const proto::SearchRow& row) {
    Json o = Json::object();
    o["generation"] = GenerationWord(row);
    o["name"] = DecodeModuleText(row.name);
    o["ip"] = DecodeModuleText(row.ip);
    o["mac"] = row.mac;
    o["version"] = DecodeModuleText(row.version);
    o["adapter"] = row.adapter;
    return o;
}

}  // namespace orb::config
