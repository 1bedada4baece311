/*
 * Turns the host text of a URL into a Host and back into text. parseHost chooses the route:
 * bracketed text goes to the IPv6 parser and opaque hosts are only checked and encoded, while
 * other hosts are percent-decoded, converted by domainToAscii, checked for forbidden characters
 * and then read as an IPv4 address or kept as a domain. That order matters, because each step
 * works on the output of the one before. Failures travel back as ParseError values, and the only
 * state kept between calls is the pair of ICU handles in idnaFor.
 */
#include "base/url/detail.hpp"

#include "base/ascii/ascii.hpp"
#include "base/url/url.hpp"
#include "base/utf8/utf8.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace orvane::url {

namespace {

ParseError fail(std::string message) { return ParseError{std::move(message)}; }

bool isForbiddenHostCodePoint(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Stricter than the host check: it also refuses '%', DEL and the remaining control characters. The
// unsigned cast keeps bytes from 0x80 up from counting as controls where char is signed.
bool isForbiddenDomainCodePoint(char c) {
  const auto b = static_cast<unsigned char>(c);
  return isForbiddenHostCodePoint(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// The result has at least one element, even for empty input, so callers may use back() directly. A
// trailing dot yields an empty last part. The parts are views into the input and must not outlive
// it.
std::vector<std::string_view> splitOnDots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values beyond 32 bits saturate, since any of them makes the address
// invalid anyway and exact arithmetic on arbitrarily long digit runs would overflow.
std::optional<std::uint64_t> parseIpv4Number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" counts as zero.
  if (input.empty()) return 0;
  // The cap lies above the 32-bit range, so a capped value still fails the limits in parseIpv4,
  // and cap * 16 + 15 stays far below the 64-bit maximum.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit = 0;
    if (radix == 16 && ascii::isHexDigit(c)) {
      digit = ascii::hexValue(c);
    } else if (radix == 10 && ascii::isDigit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), kSaturated);
  }
  return value;
}

// The "ends in a number" checker: decides whether a domain must be read as an IPv4 address.
bool endsInANumber(std::string_view input) {
  auto parts = splitOnDots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return ascii::isDigit(c); })) return true;
  return parseIpv4Number(last).has_value();
}

std::expected<std::uint32_t, ParseError> parseIpv4(std::string_view input) {
  auto parts = splitOnDots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(fail("invalid IPv4 address"));
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parseIpv4Number(part);
    if (!n) return std::unexpected(fail("invalid IPv4 address"));
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(fail("invalid IPv4 address"));
  }
  // The last number fills all bytes the earlier ones leave over: below 2^32 when it stands alone,
  // below 2^24 after one other number, and below 256 as the fourth.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(fail("invalid IPv4 address"));
  std::uint64_t ipv4 = numbers.back();
  // Earlier numbers take one byte each from the top. For "127.1" this adds 127 << 24 to 1, giving
  // 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// Reads the text between the brackets. pieceIndex is the next 16-bit piece to fill, and compress
// is the piece index just after "::", or -1 while none has been seen.
std::expected<std::array<std::uint16_t, 8>, ParseError> parseIpv6(std::string_view input) {
  const auto invalid = [] { return std::unexpected(fail("invalid IPv6 address")); };
  std::array<std::uint16_t, 8> address{};
  int pieceIndex = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Returns -1 past the end, so looking ahead needs no separate bounds check. The unsigned cast
  // keeps byte 0xFF from being mistaken for the end.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return invalid();
    p += 2;
    ++pieceIndex;
    compress = pieceIndex;
  }
  while (at(p) != -1) {
    if (pieceIndex == 8) return invalid();
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros in each gap undefined.
      if (compress != -1) return invalid();
      ++p;
      ++pieceIndex;
      compress = pieceIndex;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && ascii::isHexDigit(input[p])) {
      value = value * 16 + static_cast<unsigned>(ascii::hexValue(input[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return invalid();
      // The digits just read as hexadecimal belong to an embedded IPv4 address, so the cursor goes
      // back to read them again as decimal.
      p -= static_cast<std::size_t>(length);
      // The IPv4 part fills two pieces, so piece 6 is the last one it can start at.
      if (pieceIndex > 6) return invalid();
      int numbersSeen = 0;
      while (at(p) != -1) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (at(p) == '.' && numbersSeen < 4) {
            ++p;
          } else {
            return invalid();
          }
        }
        if (p >= n || !ascii::isDigit(input[p])) return invalid();
        while (p < n && ascii::isDigit(input[p])) {
          const int number = input[p] - '0';
          if (ipv4Piece == -1) {
            ipv4Piece = number;
          } else if (ipv4Piece == 0) {
            // A digit after a leading zero is refused, so "0" is valid and "01" is not.
            return invalid();
          } else {
            ipv4Piece = ipv4Piece * 10 + number;
          }
          if (ipv4Piece > 255) return invalid();
          ++p;
        }
        // Two decimal numbers share one piece: 192 and then 168 give 0xC0A8. The index therefore
        // moves on after the second and the fourth number.
        address[static_cast<std::size_t>(pieceIndex)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(pieceIndex)] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return invalid();
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon must be followed by something; "1:" is incomplete.
      if (at(p) == -1) return invalid();
    } else if (at(p) != -1) {
      return invalid();
    }
    address[static_cast<std::size_t>(pieceIndex)] = static_cast<std::uint16_t>(value);
    ++pieceIndex;
  }
  if (compress != -1) {
    // Moves the pieces written after "::" to the end of the array, last one first, and the zeros
    // they trade places with fill the gap. For "::1" compress is 1 and one piece was written after
    // it, so address[1] is swapped with address[7].
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(pieceIndex)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    // Without "::" all eight pieces must be written out.
    return invalid();
  }
  return address;
}

// Opaque hosts are neither decoded nor lower-cased. '%' is allowed, so existing escapes stay as
// they are.
std::expected<Host, ParseError> parseOpaqueHost(std::string_view input) {
  for (char c : input) {
    if (isForbiddenHostCodePoint(c)) return std::unexpected(fail("invalid host"));
  }
  Host host;
  host.kind = HostKind::Opaque;
  host.name = percentEncode(input, EncodeSet::C0Control);
  return host;
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// Both handles are opened on first use and kept until the process ends. A failed opening is kept
// as well, as a null pointer, which the caller has to check.
const UIDNA* idnaFor(bool beStrict) {
  // ICU's UIDNA objects are immutable after opening and safe to share between threads.
  static const auto open = [](std::uint32_t options) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(options, &status));
    if (U_FAILURE(status)) idna.reset();
    return idna;
  };
  constexpr std::uint32_t kBase = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
  static const auto lenient = open(kBase);
  static const auto strict = open(kBase | UIDNA_USE_STD3_RULES);
  return beStrict ? strict.get() : lenient.get();
}

}  // namespace

std::expected<std::string, ParseError> domainToAscii(std::string_view domain, bool beStrict) {
  const auto invalid = [] { return std::unexpected(fail("invalid domain")); };
  const std::string text = utf8::replaceInvalid(domain);

  // An all-ASCII domain is only lower-cased, without Punycode or label validation, as
  // browsers do and the conformance data requires ("xn--a" and "xn--" stay as they are).
  // Forbidden code points are still refused by the host parser afterwards.
  if (!beStrict && std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (text.empty()) return invalid();
    std::string lowered(text);
    for (char& c : lowered) c = ascii::toLower(c);
    return lowered;
  }

  const UIDNA* idna = idnaFor(beStrict);
  if (idna == nullptr) return std::unexpected(fail("IDNA processing unavailable"));
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 4)) return invalid();

  std::string out(std::max<std::size_t>(text.size() * 4 + 16, 64), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    // ICU reports the length it needs, so one more attempt with that size is enough; the extra
    // byte leaves room for the terminator. An overflow on the second attempt falls through to the
    // failure check.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return invalid();
    // CheckHyphens is off in the URL Standard, and label and name lengths are only checked
    // in strict mode; ICU reports those conditions regardless, so they are masked here.
    std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (!beStrict) {
      ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    }
    if ((info.errors & ~ignored) != 0) return invalid();
    out.resize(static_cast<std::size_t>(length));
    if (out.empty()) return invalid();
    return out;
  }
  return invalid();
}

std::expected<Host, ParseError> parseHost(std::string_view input, bool isOpaque) {
  // Checked before isOpaque, so an IPv6 literal is parsed the same way for both kinds of host.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected(fail("invalid IPv6 address"));
    auto address = parseIpv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    Host host;
    host.kind = HostKind::IPv6;
    host.ipv6 = *address;
    return host;
  }
  if (isOpaque) return parseOpaqueHost(input);
  if (input.empty()) return std::unexpected(fail("empty host"));

  // Decoding comes first so that escaped and plain spellings give the same host: "EX%41MPLE.com"
  // becomes "example.com". Decoded bytes need not form valid UTF-8, hence the replacement
  // afterwards.
  const std::string domain = utf8::replaceInvalid(percentDecode(input));
  auto ascii = domainToAscii(domain, false);
  if (!ascii) return std::unexpected(fail("invalid host"));
  // This has to follow decoding and conversion, since either can produce a forbidden character;
  // "a%2Fb" only shows its slash here.
  if (std::any_of(ascii->begin(), ascii->end(), isForbiddenDomainCodePoint)) {
    return std::unexpected(fail("invalid host"));
  }
  // Tested on the converted text, because the mapping can turn full-width digits into ASCII ones.
  // From here on a parse failure rejects the host; "foo.1" does not fall back to being a domain.
  if (endsInANumber(*ascii)) {
    auto ipv4 = parseIpv4(*ascii);
    if (!ipv4) return std::unexpected(ipv4.error());
    Host host;
    host.kind = HostKind::IPv4;
    host.ipv4 = *ipv4;
    return host;
  }
  Host host;
  host.kind = HostKind::Domain;
  host.name = std::move(*ascii);
  return host;
}

std::string serializeHost(const Host& host) {
  switch (host.kind) {
    case HostKind::None:
    case HostKind::Empty: return {};
    case HostKind::Domain:
    case HostKind::Opaque: return host.name;
    case HostKind::IPv4: {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (host.ipv4 >> 24) & 0xFF, (host.ipv4 >> 16) & 0xFF,
                    (host.ipv4 >> 8) & 0xFF, host.ipv4 & 0xFF);
      return buffer;
    }
    case HostKind::IPv6: {
      // Compress the first longest run of two or more zero pieces.
      int compress = -1;
      // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below
      // lets the first of several equally long runs win.
      int bestLength = 1;
      for (int i = 0; i < 8;) {
        if (host.ipv6[static_cast<std::size_t>(i)] != 0) {
          ++i;
          continue;
        }
        int j = i;
        while (j < 8 && host.ipv6[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > bestLength) {
          bestLength = j - i;
          compress = i;
        }
        i = j;
      }
      std::string out = "[";
      for (int i = 0; i < 8; ++i) {
        if (i == compress) {
          // The piece before the run has already written one colon, so a second completes the
          // "::"; only a run at the very start needs both. Pieces 1, six zeros and 2 give "1:",
          // ":" and "2", which is "1::2".
          out += (i == 0) ? "::" : ":";
          // The loop's own increment steps over the last zero of the run.
          i += bestLength - 1;
          continue;
        }
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(host.ipv6[static_cast<std::size_t>(i)]));
        out += buffer;
        if (i != 7) out += ':';
      }
      out += ']';
      return out;
    }
  }
  return {};
}

// Matches lower-case names only, so callers must pass the scheme already lower-cased.
bool isSpecialScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// "file" is special but has no default port, so it gives nullopt just like an unknown scheme.
std::optional<std::uint16_t> defaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace orvane::url
