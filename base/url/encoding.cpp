#include "base/url/detail.hpp"
#include "base/url/url.hpp"

namespace orvane::url {

bool inEncodeSet(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    // Each set extends the one it is built from; fall through the chain from the widest.
    switch (set) {
        case EncodeSet::FormUrlencoded:
            if (c == '!' || (c >= '\'' && c <= ')') || c == '~') return true;
            [[fallthrough]];
        case EncodeSet::Component:
            if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
            [[fallthrough]];
        case EncodeSet::Userinfo:
            if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
                c == '|')
                return true;
            [[fallthrough]];
        case EncodeSet::Path:
            if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            if (c == '\'') return true;
            [[fallthrough]];
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::C0Control:
            return false;
    }
    return false;
}

namespace detail {

void appendPercentEncoded(std::string& out, char byte, EncodeSet set) {
    const auto b = static_cast<unsigned char>(byte);
    if (inEncodeSet(b, set)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    } else {
        out.push_back(byte);
    }
}

std::string toWellFormedUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t needed = 0;
        unsigned char lower = 0x80;
        unsigned char upper = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            needed = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            needed = 2;
            if (b == 0xE0) lower = 0xA0;
            if (b == 0xED) upper = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            needed = 3;
            if (b == 0xF0) lower = 0x90;
            if (b == 0xF4) upper = 0x8F;
        } else {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // Consume continuation bytes while they fit; the first misfit ends the subpart and is
        // examined again as the start of the next sequence.
        std::size_t j = i + 1;
        std::size_t seen = 0;
        while (seen < needed && j < n) {
            const auto cb = static_cast<unsigned char>(bytes[j]);
            if (cb < lower || cb > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++seen;
            ++j;
        }
        if (seen == needed) {
            out.append(bytes.substr(i, j - i));
        } else {
            out.append(kReplacement);
        }
        i = j;
    }
    return out;
}

}  // namespace detail

std::string percentEncode(std::string_view utf8, EncodeSet set, bool spaceAsPlus) {
    const std::string text = detail::toWellFormedUtf8(utf8);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (spaceAsPlus && c == ' ') {
            out.push_back('+');
        } else {
            detail::appendPercentEncoded(out, c, set);
        }
    }
    return out;
}

std::string percentDecode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && detail::isAsciiHexDigit(input[i + 1]) &&
            detail::isAsciiHexDigit(input[i + 2])) {
            out.push_back(static_cast<char>(detail::hexValue(input[i + 1]) * 16 + detail::hexValue(input[i + 2])));
            i += 2;
        } else {
            out.push_back(input[i]);
        }
    }
    return out;
}

}  // namespace orvane::url
