// Build-time tool, the one way files are compiled into the program. Two forms:
//
//   orvane_embed --assets DIR --namespace NS --output FILE [--window-icon FILE]
//     compresses every file of a content directory with Brotli and writes a C++ source file
//     that holds them as a static asset table, optionally together with the raw pixels of
//     the window icon. Files and folders whose names begin with "." are repository metadata
//     and are skipped.
//
//   orvane_embed --text FILE [--text FILE]... --namespace NS --function NAME --output FILE
//     writes `std::string_view NS::NAME(std::string_view fileName)`, which returns the bytes
//     of the file of that name (empty for any other name), so page scripts are edited as
//     scripts and compiled in unchanged.
//
// The output goes to the build tree; the program then reads nothing from disk at run time.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/core.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWindowIconBytes = 32 * 32 * 4;

struct Options {
  fs::path assetsDir;
  std::vector<fs::path> texts;
  std::string function;
  std::string ns;
  fs::path output;
  std::optional<fs::path> windowIcon;
};

struct Asset {
  std::string key;
  std::vector<std::uint8_t> compressed;
};

std::optional<std::vector<std::uint8_t>> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::vector<std::uint8_t>> compress(const std::vector<std::uint8_t>& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(), input.data(),
                             &size, out.data()))
    return std::nullopt;
  out.resize(size);
  return out;
}

bool hidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name.front() == '.';
}

// A C++ string literal holding exactly these bytes. Octal escapes take at most three
// digits, so unlike hex escapes they cannot swallow a following character.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  out += '"';
  return out;
}

std::string byteArray(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  std::string out = fmt::format("constexpr std::uint8_t {}[] = {{", name);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "\n   ";
    out += fmt::format(" 0x{:02x},", bytes[i]);
  }
  out += "\n};\n";
  return out;
}

std::optional<std::vector<Asset>> collectAssets(const fs::path& dir) {
  std::vector<Asset> assets;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  if (ec) {
    fmt::print(stderr, "orvane_embed: cannot read {}: {}\n", dir.string(), ec.message());
    return std::nullopt;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code typeError;
    if (hidden(it->path())) {
      if (it->is_directory(typeError)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(typeError)) continue;
    auto content = readFile(it->path());
    if (!content) {
      fmt::print(stderr, "orvane_embed: cannot read {}\n", it->path().string());
      return std::nullopt;
    }
    auto compressed = compress(*content);
    if (!compressed) {
      fmt::print(stderr, "orvane_embed: cannot compress {}\n", it->path().string());
      return std::nullopt;
    }
    // Keys use "/" between segments whatever the build machine's separator is.
    assets.push_back({"/" + it->path().lexically_relative(dir).generic_string(), std::move(*compressed)});
  }
  if (ec) {
    fmt::print(stderr, "orvane_embed: cannot read {}: {}\n", dir.string(), ec.message());
    return std::nullopt;
  }
  // A fixed order keeps the generated file the same from one build to the next.
  std::ranges::sort(assets, {}, &Asset::key);
  return assets;
}

std::string generate(const Options& options, const std::vector<Asset>& assets,
                     const std::optional<std::vector<std::uint8_t>>& icon) {
  std::string out = fmt::format(
      "// Generated at build time by tools/embed from {}. Do not edit.\n"
      "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
      "#include \"host/assets/assets.hpp\"\n\n"
      "namespace {} {{\nnamespace {{\n\n",
      options.assetsDir.filename().string(), options.ns);
  for (std::size_t i = 0; i < assets.size(); ++i) out += byteArray(fmt::format("kAsset{}", i), assets[i].compressed);
  if (!assets.empty()) {
    out += "\nconstexpr ::orvane::assets::AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i)
      out += fmt::format("    {{std::string_view({}, {}), std::span<const std::uint8_t>(kAsset{})}},\n",
                         literal(assets[i].key), assets[i].key.size(), i);
    out += "};\n";
  }
  if (icon) out += "\n" + byteArray("kWindowIcon", *icon);
  out += "\n}  // namespace\n\n";

  // No content-security hashes are collected: the program configures no policy, so both
  // the global and the per-page lists stay empty.
  out += fmt::format(
      "const ::orvane::assets::AssetTable& assetTable() {{\n"
      "  static constexpr ::orvane::assets::AssetTable table{{\n"
      "      {}, std::span<const std::string_view>{{}}, std::span<const ::orvane::assets::PageCspHashes>{{}}}};\n"
      "  return table;\n}}\n",
      assets.empty() ? "std::span<const ::orvane::assets::AssetEntry>{}"
                     : "std::span<const ::orvane::assets::AssetEntry>(kEntries)");
  if (icon)
    out += fmt::format(
        "\nstd::span<const std::uint8_t, {0}> windowIcon() {{\n"
        "  return std::span<const std::uint8_t, {0}>(kWindowIcon);\n}}\n",
        kWindowIconBytes);
  out += fmt::format("\n}}  // namespace {}\n", options.ns);
  return out;
}

std::optional<std::string> generateTexts(const Options& options) {
  std::string out = fmt::format(
      "// Generated at build time by tools/embed. Do not edit; edit the files it was made from.\n"
      "#include <cstdint>\n#include <string_view>\n\n"
      "namespace {} {{\nnamespace {{\n\n",
      options.ns);
  std::string lookups;
  for (std::size_t i = 0; i < options.texts.size(); ++i) {
    auto content = readFile(options.texts[i]);
    if (!content) {
      fmt::print(stderr, "orvane_embed: cannot read {}\n", options.texts[i].string());
      return std::nullopt;
    }
    // Bytes rather than a raw string literal, so no text in the file can end the literal.
    content->push_back(0);
    out += byteArray(fmt::format("kText{}", i), *content);
    const std::string name = options.texts[i].filename().string();
    lookups += fmt::format("  if (name == {}) return {{reinterpret_cast<const char*>(kText{}), sizeof kText{} - 1}};\n",
                           literal(name), i, i);
  }
  out += fmt::format("\n}}  // namespace\n\nstd::string_view {}(std::string_view name) {{\n{}  return {{}};\n}}\n",
                     options.function, lookups);
  out += fmt::format("\n}}  // namespace {}\n", options.ns);
  return out;
}

std::optional<Options> parseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) {
      fmt::print(stderr, "orvane_embed: {} needs a value\n", arg);
      return std::nullopt;
    }
    const char* value = argv[++i];
    if (arg == "--assets") {
      options.assetsDir = value;
    } else if (arg == "--text") {
      options.texts.emplace_back(value);
    } else if (arg == "--function") {
      options.function = value;
    } else if (arg == "--namespace") {
      options.ns = value;
    } else if (arg == "--output") {
      options.output = value;
    } else if (arg == "--window-icon") {
      options.windowIcon = value;
    } else {
      fmt::print(stderr, "orvane_embed: unknown option {}\n", arg);
      return std::nullopt;
    }
  }
  const bool assets = !options.assetsDir.empty();
  const bool texts = !options.texts.empty();
  if (assets == texts || options.ns.empty() || options.output.empty() || (texts && options.function.empty())) {
    fmt::print(stderr,
               "usage: orvane_embed --assets DIR --namespace NS --output FILE [--window-icon FILE]\n"
               "       orvane_embed --text FILE [--text FILE]... --namespace NS --function NAME --output FILE\n");
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseArguments(argc, argv);
  if (!options) return 2;

  std::string source;
  if (!options->texts.empty()) {
    auto generated = generateTexts(*options);
    if (!generated) return 1;
    source = std::move(*generated);
  } else {
    const std::optional<std::vector<Asset>> assets = collectAssets(options->assetsDir);
    if (!assets) return 1;

    std::optional<std::vector<std::uint8_t>> icon;
    if (options->windowIcon) {
      icon = readFile(*options->windowIcon);
      if (!icon || icon->size() != kWindowIconBytes) {
        fmt::print(stderr, "orvane_embed: {} must hold exactly {} bytes of 32 x 32 RGBA\n",
                   options->windowIcon->string(), kWindowIconBytes);
        return 1;
      }
    }
    source = generate(*options, *assets, icon);
  }
  // Written beside the target and renamed over it, so an interrupted run never leaves a
  // half-written file that the next build would take as up to date.
  const fs::path partial = options->output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
    out.close();
    if (!out) {
      fmt::print(stderr, "orvane_embed: cannot write {}\n", partial.string());
      return 1;
    }
  }
  std::error_code ec;
  fs::rename(partial, options->output, ec);
  if (ec) {
    fmt::print(stderr, "orvane_embed: cannot write {}: {}\n", options->output.string(), ec.message());
    return 1;
  }
  return 0;
}
