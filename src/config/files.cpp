/*
 * Moves module configurations between disk and memory, as raw bytes or as the JSON form, and
 * decides how private a written file must be. ReadConfigFile and WriteConfigFile pick the format
 * from the name's ending and hand over to that format's reader or writer. The raw path tells the
 * generations apart by the number of bytes; the JSON path leaves parsing and field checks to
 * ParseJson and FromJson and puts the file's name before their messages. No state is kept between
 * calls.
 */
#include "config/files.h"

#include <algorithm>
#include <cctype>

namespace orb::config {

namespace {

// Error messages start with this text, so a caller handling several files can tell which one was
// refused.
std::string Where(const std::filesystem::path& path) { return path.string(); }

// Which step failed, for callers that asked.
void Note(base::FileFailure* failure, base::FileFailure step) {
    if (failure != nullptr) *failure = step;
}

// The length test must come first: for a name shorter than the suffix, the iterator arithmetic
// would step before its start. A name equal to the suffix matches.
bool EndsWithSuffix(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          // tolower takes only values of unsigned char or EOF, so a negative char
                          // has to be converted first.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

// Only the last extension counts: "a.JSON" is JSON, "a.json.bak" is raw. A file named just ".json"
// is raw too, since a leading dot starts no extension.
bool EndsWithJson(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".json";
}

}  // namespace

// The parameter is a copy, so the caller's configuration keeps its password.
proto::ModuleConfig WithoutSecrets(proto::ModuleConfig config) {
    for (const Field& f : Fields(config.generation())) {
        if (!f.secret) continue;
        // The field's full width is cleared, so bytes left after a text's NUL go as well.
        auto bytes = config.bytes().subspan(f.offset, f.width);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    }
    return config;
}

// Compares whole configurations, so a password that reads as empty still counts when a non-zero
// byte follows its NUL.
bool HoldsSecrets(const proto::ModuleConfig& config) { return WithoutSecrets(config) != config; }

base::FileAccess AccessFor(const proto::ModuleConfig& config) {
    return HoldsSecrets(config) ? base::FileAccess::OwnerOnly : base::FileAccess::Usual;
}

namespace {

// The view borrows the configuration's bytes; the configuration must outlive the write that uses
// it.
std::string_view AsChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string CfgFileNameFor(std::string chosen) {
    constexpr std::string_view kSuffix = ".cfg";
    // "Line3.CFG" stays as it is; "Line3.json" becomes "Line3.json.cfg".
    if (!EndsWithSuffix(chosen, kSuffix)) chosen += kSuffix;
    return chosen;
}

Result<proto::ModuleConfig> ReadCfgFile(const std::filesystem::path& path, CfgExtent extent,
                                        base::FileFailure* failure) {
    const std::size_t block = proto::DeviceConfig::size();
    // Leading asks only for the first block, so a longer file passes; Whole takes the entire file,
    // so a wrong length shows.
    auto contents =
        extent == CfgExtent::Leading ? base::ReadFileStart(path, block, failure) : base::ReadWholeFile(path, failure);
    if (!contents) return contents.error();
    const auto* data = reinterpret_cast<const std::uint8_t*>(contents->data());
    if (extent == CfgExtent::Leading) {
        // value() is taken without a test because the length was just found to be exactly one
        // current block.
        if (contents->size() == block) return proto::ModuleConfig::FromBytes(std::span(data, block)).value();
        Note(failure, base::FileFailure::Size);
        return InvalidError(Where(path) + ": " + std::to_string(contents->size()) +
                            " bytes; a configuration file holds " + std::to_string(block) + " at its start");
    }
    // CfgFromBytes knows no path, so its message gets the file's name here.
    auto config = CfgFromBytes(*contents);
    if (!config) {
        Note(failure, base::FileFailure::Size);
        return InvalidError(Where(path) + ": " + config.error().message);
    }
    return *config;
}

Result<proto::ModuleConfig> CfgFromBytes(std::string_view bytes) {
    auto config =
        proto::ModuleConfig::FromBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!config)
        return InvalidError(std::to_string(bytes.size()) +
                            " bytes; a configuration file holds 204 (current module) or 55 (legacy module)");
    return *config;
}

Status WriteCfgFile(const std::filesystem::path& path, const proto::ModuleConfig& config, CfgExtent extent,
                    base::FileFailure* failure) {
    if (extent == CfgExtent::Whole)
        return base::WriteFileAtomically(path, AsChars(config.bytes()), AccessFor(config), failure);
    // A legacy block of 55 bytes over the start of a 204-byte file would leave 149 old bytes
    // behind it, and the result would read as a current block. It is refused before anything is
    // written.
    if (config.generation() != proto::Generation::Current) {
        Note(failure, base::FileFailure::Size);
        return InvalidError(Where(path) + ": only a current module's block is written over the start of a file");
    }
    return base::WriteFileStart(path, AsChars(config.bytes()), AccessFor(config), failure);
}

Result<proto::ModuleConfig> ReadJsonFile(const std::filesystem::path& path, const ImportOptions& options) {
    auto contents = base::ReadWholeFile(path);
    if (!contents) return contents.error();
    auto json = ParseJson(*contents);
    if (!json) return InvalidError(Where(path) + ": not valid JSON: " + json.error().message);
    auto config = FromJson(*json, options);
    if (!config) {
        // One line per refusal, each naming the file.
        std::string message;
        std::string_view rest = config.error().message;
        // FromJson joins its refusals with line breaks. Each turn takes one line off the front;
        // without a further break, substr takes all that is left and the loop ends.
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            if (!message.empty()) message += '\n';
            message += Where(path) + ": " + std::string(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        }
        return InvalidError(message);
    }
    return config;
}

Status WriteJsonFile(const std::filesystem::path& path, const proto::ModuleConfig& config,
                     const ExportOptions& options) {
    // Without secrets ToJson leaves the password out, from the raw bytes too, so the usual access
    // is enough.
    return base::WriteFileAtomically(path, DumpJson(ToJson(config, options)),
                                     options.withSecrets ? AccessFor(config) : base::FileAccess::Usual);
}

Status OfGeneration(const proto::ModuleConfig& config, proto::Generation wanted, std::string_view where) {
    if (config.generation() == wanted) return Success();
    return InvalidError(std::string(where) + ": holds a " + std::string(proto::GenerationName(config.generation())) +
                        " module's configuration, not a " + std::string(proto::GenerationName(wanted)) + " one");
}

Result<proto::ModuleConfig> ReadConfigFile(const std::filesystem::path& path, const ImportOptions& options) {
    if (EndsWithJson(path)) return ReadJsonFile(path, options);
    auto config = ReadCfgFile(path);
    // For a raw file the base only sets the generation required; none of its bytes are merged in,
    // unlike with JSON, where it is the starting point.
    if (config && options.base != nullptr) {
        if (Status same = OfGeneration(*config, options.base->generation(), Where(path)); !same) return same.error();
    }
    return config;
}

Status WriteConfigFile(const std::filesystem::path& path, const proto::ModuleConfig& config,
                       const ExportOptions& options) {
    // The options shape the JSON form only; a raw file gets the bytes exactly as passed.
    if (EndsWithJson(path)) return WriteJsonFile(path, config, options);
    return WriteCfgFile(path, config);
}

}  // namespace orb::config
