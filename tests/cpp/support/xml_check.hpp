// A small well-formedness check of generated XML text (SVG documents and fragments): balanced
// elements, quoted attributes, known entities, one root element for documents.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::test_support {

namespace xml_detail {

inline bool name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.';
}

// Text and attribute values: no '<', and every '&' starts one of the XML entities.
inline std::string check_text(std::string_view text, std::size_t at) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') return "'<' in text at " + std::to_string(at + i);
        if (text[i] != '&') continue;
        const std::size_t end = text.find(';', i);
        if (end == std::string_view::npos) return "unterminated entity at " + std::to_string(at + i);
        const std::string_view entity = text.substr(i + 1, end - i - 1);
        if (entity != "amp" && entity != "lt" && entity != "gt" && entity != "quot" && entity != "apos")
            return "unknown entity '" + std::string(entity) + "' at " + std::to_string(at + i);
    }
    return {};
}

}  // namespace xml_detail

// Empty when `xml` is well formed; otherwise what is wrong and where. With `document` the text must
// be an XML declaration followed by exactly one root element; otherwise any sequence of balanced
// elements and text (a fragment) is accepted.
inline std::string xml_problem(std::string_view xml, bool document) {
    using namespace xml_detail;
    std::vector<std::string> open;
    std::size_t roots = 0;
    std::size_t i = 0;
    if (document) {
        if (xml.substr(0, 5) != "<?xml") return "no XML declaration";
        const std::size_t end = xml.find("?>");
        if (end == std::string_view::npos) return "unterminated XML declaration";
        i = end + 2;
    }
    while (i < xml.size()) {
        if (xml[i] != '<') {
            const std::size_t next = std::min(xml.find('<', i), xml.size());
            if (auto problem = check_text(xml.substr(i, next - i), i); !problem.empty()) return problem;
            if (document && open.empty()) return "text outside the root element at " + std::to_string(i);
            i = next;
            continue;
        }
        const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
        std::size_t j = i + (closing ? 2 : 1);
        const std::size_t name_start = j;
        while (j < xml.size() && name_char(xml[j])) ++j;
        const std::string name(xml.substr(name_start, j - name_start));
        if (name.empty()) return "element without a name at " + std::to_string(i);
        if (closing) {
            if (j >= xml.size() || xml[j] != '>') return "malformed end tag at " + std::to_string(i);
            if (open.empty() || open.back() != name) return "unbalanced </" + name + "> at " + std::to_string(i);
            open.pop_back();
            i = j + 1;
            continue;
        }
        // Attributes: blank, name, '=', quoted value.
        bool self_closing = false;
        while (true) {
            if (j >= xml.size()) return "unterminated tag <" + name + ">";
            if (xml[j] == '>') break;
            if (xml.substr(j, 3) == " />" || xml.substr(j, 2) == "/>") {
                self_closing = true;
                j = xml.find('>', j);
                break;
            }
            if (xml[j] != ' ') return "attribute without a blank before it at " + std::to_string(j);
            ++j;
            const std::size_t attribute_start = j;
            while (j < xml.size() && name_char(xml[j])) ++j;
            if (j == attribute_start || j + 1 >= xml.size() || xml[j] != '=' || xml[j + 1] != '"')
                return "malformed attribute at " + std::to_string(attribute_start);
            const std::size_t value_start = j + 2;
            const std::size_t value_end = xml.find('"', value_start);
            if (value_end == std::string_view::npos) return "unterminated attribute value at " + std::to_string(j);
            if (auto problem = check_text(xml.substr(value_start, value_end - value_start), value_start);
                !problem.empty())
                return problem;
            j = value_end + 1;
        }
        if (open.empty()) ++roots;
        if (!self_closing) open.push_back(name);
        i = j + 1;
    }
    if (!open.empty()) return "<" + open.back() + "> is never closed";
    if (document && roots != 1) return std::to_string(roots) + " root elements";
    return {};
}

}  // namespace tessel::test_support
