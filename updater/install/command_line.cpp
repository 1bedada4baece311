/*
 * Turns an install mode and two argument lists into the parameter text for an NSIS installer or
 * for msiexec. The running program's arguments are escaped one by one for the parser that will
 * read them, while the configured installer arguments go in unchanged; join then puts single
 * blanks between the parts.
 */
#include "updater/install/command_line.hpp"

#include <vector>

#include "base/utf8/utf8.hpp"
#include "base/winargs/winargs.hpp"

namespace orvane::updater {
namespace {

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) text += ' ';
    text += parts[i];
  }
  return text;
}

}  // namespace

std::string escapeForNsis(std::string_view argument) { return winargs::quote(utf8::replaceInvalid(argument), " \t/"); }

std::string escapeForWindowsInstaller(std::string_view argument) {
  const std::string text = utf8::replaceInvalid(argument);
  // An empty argument must still be visible: these four quotes sit inside the quoted property
  // value, where they stand for a pair with nothing between.
  if (text.empty()) return "\"\"\"\"";
  if (text.find_first_of(" \"") == std::string::npos) return text;

  std::string doubled;
  for (char c : text) {
    // One quote becomes four, doubled once for the argument and again for the property value, so
    // a"b ends as ""a""""b"".
    if (c == '"') {
      doubled += "\"\"\"\"";
    } else {
      doubled += c;
    }
  }
  // A "-name=value" argument keeps its name bare so that the program still sees an option,
  // and only the value is quoted.
  const std::size_t equals = doubled.find('=');
  // Splits at the first "=", so --name=John Doe becomes --name=""John Doe"". Without a leading
  // dash, x=y z is quoted whole.
  if (doubled.starts_with('-') && equals != std::string::npos) {
    return doubled.substr(0, equals) + "=\"\"" + doubled.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + doubled + "\"\"";
}

std::string nsisParameters(InstallMode mode, std::span<const std::string> installerArgs,
                           std::span<const std::string> currentArgs) {
  std::vector<std::string> parts;
  switch (mode) {
    case InstallMode::BasicUi: break;
    case InstallMode::Quiet: parts = {"/S", "/R"}; break;
    case InstallMode::Passive: parts = {"/P", "/R"}; break;
  }
  parts.emplace_back("/UPDATE");
  parts.emplace_back("/ARGS");
  for (const auto& arg : currentArgs) parts.push_back(escapeForNsis(arg));
  parts.insert(parts.end(), installerArgs.begin(), installerArgs.end());
  return join(parts);
}

std::string windowsInstallerProgram(const EnvironmentLookup& environment) {
  // Calling an empty std::function throws, so a missing lookup counts as a missing variable.
  const std::optional<std::string> root = environment ? environment("SYSTEMROOT") : std::nullopt;
  if (!root || !utf8::isValid(*root)) return "msiexec.exe";
  return *root + "\\System32\\msiexec.exe";
}

std::string windowsInstallerParameters(std::string_view packagePath, InstallMode mode,
                                       std::span<const std::string> installerArgs,
                                       std::span<const std::string> currentArgs) {
  // The path is quoted but not escaped, so it must not contain a double quote.
  std::vector<std::string> parts{"/i", "\"" + std::string(packagePath) + "\""};
  switch (mode) {
    case InstallMode::BasicUi: parts.emplace_back("/qb+"); break;
    case InstallMode::Quiet: parts.emplace_back("/quiet"); break;
    case InstallMode::Passive: parts.emplace_back("/passive"); break;
  }
  parts.emplace_back("/promptrestart");
  parts.insert(parts.end(), installerArgs.begin(), installerArgs.end());
  parts.emplace_back("AUTOLAUNCHAPP=True");
  std::vector<std::string> escaped;
  for (const auto& arg : currentArgs) escaped.push_back(escapeForWindowsInstaller(arg));
  parts.push_back("LAUNCHAPPARGS=\"" + join(escaped) + "\"");
  return join(parts);
}

}  // namespace orvane::updater
