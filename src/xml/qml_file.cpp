/*
 * Writes every line form as text through Line, which adds TAB indentation and CR LF and writes the
 * line to the AtomicFile. Because every helper goes through Line, the open-file check and the line
 * ending apply to each form. Names and values are inserted exactly as given; nothing is escaped
 * here.
 */
#include "xml/qml_file.h"

#include "core/failure.h"

namespace doz::xml {

std::string AttributeLine(std::string_view name, std::string_view value, std::string_view attribute) {
    std::string s = "<";
    // For example, ("Colour", "Red", "Value") gives <Colour Value = "Red"/>.
    s.append(name).append(" ").append(attribute).append(" = \"").append(value).append("\"/>");
    return s;
}

void QmlFile::Line(int tabs, std::string_view text) {
    // This check comes first, so nothing is built or written when no file is open.
    if (!file_.IsOpen()) throw Failure(52, "Bad file name or number");
    // line_ is a member and is reused on every call, so its buffer is kept between lines.
    line_.assign(static_cast<std::size_t>(tabs), '\t');
    line_.append(text).append("\r\n");
    file_.Write(line_);
}

void QmlFile::OpenElement(int tabs, std::string_view name) {
    std::string s = "<";
    s.append(name).append(">");
    Line(tabs, s);
}

void QmlFile::CloseElement(int tabs, std::string_view name) {
    std::string s = "</";
    s.append(name).append(">");
    Line(tabs, s);
}

void QmlFile::Value(int tabs, std::string_view name, std::string_view value) {
    std::string s = "<";
    s.append(name).append(">").append(value).append("</").append(name).append(">");
    Line(tabs, s);
}

void QmlFile::Attribute(int tabs, std::string_view name, std::string_view value, std::string_view attribute) {
    Line(tabs, AttributeLine(name, value, attribute));
}

void QmlFile::Flag(int tabs, std::string_view name) {
    std::string s = "<";
    s.append(name).append("/>");
    Line(tabs, s);
}

}  // namespace doz::xml
