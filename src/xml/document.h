#pragma once
// A parsed QML message and the readers every loader takes its values through.
// Readers never fail: an element that is not there reads as empty text.
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace doz::xml {

// An element of a Document, valid while the document lives. A null node reads as empty.
class Node {
public:
    Node() = default;
    explicit Node(_xmlNode* node) : node_(node) {}
    explicit operator bool() const { return node_ != nullptr; }

    // As written in the message, prefix included.
    std::string Name() const;
    // Without its prefix.
    std::string BaseName() const;
    // The text of the element and of everything inside it, as UTF-8.
    std::string Text() const;
    // Its full markup, as UTF-8.
    std::string Markup() const;
    // The value of its attribute of that name; empty when it has none.
    std::string Attribute(std::string_view name) const;
    // Its child elements, in order.
    std::vector<Node> Children() const;
    // The elements of that name inside it, in document order.
    std::vector<Node> Elements(std::string_view name) const;

private:
    _xmlNode* node_ = nullptr;
};

class Document {
public:
    Document() = default;
    // Takes ownership.
    explicit Document(_xmlDoc* doc) : doc_(doc) {}
    ~Document();
    Document(Document&& other) noexcept;
    Document& operator=(Document&& other) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    bool IsLoaded() const { return doc_ != nullptr; }
    // The document element.
    Node Root() const;
    // Every element of that name anywhere in the document, in document order.
    std::vector<Node> Elements(std::string_view name) const;
    // The first of them; a null node when there is none.
    Node First(std::string_view name) const;

    // The full markup of the first element of that name.
    std::string GetNodeXML(std::string_view name) const;
    // The text of the first element of that name.
    std::string GetNodeText(std::string_view name) const;
    // The first element's Value attribute, taken from its markup by stripping the
    // element name, "Value", "<", ">", "/", "=" and '"' wherever they occur, then blanks
    // at both ends. Characters of the value in that list go with the markup.
    std::string GetNodeValue(std::string_view name) const;
    // The texts of all elements of that name, joined with ",", trimmed as a whole.
    std::string GetNodeList(std::string_view name) const;

private:
    _xmlDoc* doc_ = nullptr;
};

}  // namespace doz::xml
