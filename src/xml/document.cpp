/*
 * A thin wrapper over a libxml2 tree: Document owns the xmlDoc and frees it once, and it moves but
 * is never shared. Node wraps a raw element pointer into that tree, so a Node is usable only while
 * its Document still holds the tree. Searches walk the elements in document order and match names
 * as written, with their prefix. Every Node accessor returns an empty result for a null node, so a
 * First that finds nothing leads to empty strings from GetNodeXML, GetNodeText and GetNodeValue.
 */
#include "xml/document.h"

#include <utility>

#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include "core/text.h"

namespace doz::xml {

namespace {

// libxml's null strings become empty views, so a missing name or value reads as "".
std::string_view View(const xmlChar* s) {
    return s != nullptr ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Compared with the name as written (prefix:local), as the DOM's getElementsByTagName does.
bool HasName(const xmlNode* node, std::string_view name) {
    const std::string_view local = View(node->name);
    // An element without a prefix matches on its local name alone, while "a:b" matches only an
    // element written with the prefix a.
    if (node->ns == nullptr || node->ns->prefix == nullptr) return local == name;
    const std::string_view prefix = View(node->ns->prefix);
    return name.size() == prefix.size() + 1 + local.size() && name.substr(0, prefix.size()) == prefix &&
           name[prefix.size()] == ':' && name.substr(prefix.size() + 1) == local;
}

// Walks the elements below `top` in document order (not `top` itself) until `visit`
// returns false.
template <class Visit>
void WalkBelow(xmlNode* top, Visit&& visit) {
    xmlNode* node = top->children;
    // An iterative pre-order walk without recursion; since climbing stops at top, siblings of top
    // are never visited.
    while (node != nullptr && node != top) {
        if (node->type == XML_ELEMENT_NODE) {
            if (!visit(node)) return;
            // Only elements are descended into; any other node is passed over, and the walk goes
            // on to its next sibling.
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != top && node->next == nullptr) node = node->parent;
        if (node == top) return;
        node = node->next;
    }
}

std::vector<Node> ElementsBelow(xmlNode* top, std::string_view name) {
    std::vector<Node> found;
    WalkBelow(top, [&](xmlNode* node) {
        if (HasName(node, name)) found.emplace_back(node);
        return true;
    });
    return found;
}

}  // namespace

std::string Node::Name() const {
    if (node_ == nullptr) return {};
    std::string name;
    if (node_->ns != nullptr && node_->ns->prefix != nullptr) name.append(View(node_->ns->prefix)).append(":");
    return name.append(View(node_->name));
}

std::string Node::BaseName() const { return node_ != nullptr ? std::string(View(node_->name)) : std::string(); }

std::string Node::Text() const {
    if (node_ == nullptr) return {};
    // xmlNodeGetContent joins the text of every descendant into a freshly allocated string, which
    // is freed once it has been copied.
    xmlChar* content = xmlNodeGetContent(node_);
    std::string text(View(content));
    xmlFree(content);
    return text;
}

std::string Node::Markup() const {
    if (node_ == nullptr) return {};
    // Without an encoder the output buffer collects bytes in memory, and a failed allocation gives
    // "".
    xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
    if (out == nullptr) return {};
    // Naming UTF-8 keeps characters outside ASCII as they are, not as references.
    xmlNodeDumpOutput(out, node_->doc, node_, 0, 0, "UTF-8");
    xmlOutputBufferFlush(out);
    std::string markup(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
    xmlOutputBufferClose(out);
    return markup;
}

std::string Node::Attribute(std::string_view name) const {
    if (node_ == nullptr) return {};
    // A missing attribute gives null, which View turns into "".
    xmlChar* value = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(std::string(name).c_str()));
    std::string text(View(value));
    xmlFree(value);
    return text;
}

std::vector<Node> Node::Children() const {
    std::vector<Node> children;
    if (node_ == nullptr) return children;
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) children.emplace_back(child);
    }
    return children;
}

std::vector<Node> Node::Elements(std::string_view name) const {
    return node_ != nullptr ? ElementsBelow(node_, name) : std::vector<Node>();
}

Document::~Document() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
}

Document::Document(Document&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        // The document now held is freed before the other's is taken, and the other is left empty.
        if (doc_ != nullptr) xmlFreeDoc(doc_);
        doc_ = std::exchange(other.doc_, nullptr);
    }
    return *this;
}

Node Document::Root() const { return Node(doc_ != nullptr ? xmlDocGetRootElement(doc_) : nullptr); }

std::vector<Node> Document::Elements(std::string_view name) const {
    // The walk starts from the document node, so the root element itself can match, unlike
    // Node::Elements, which skips its own node.
    return doc_ != nullptr ? ElementsBelow(reinterpret_cast<xmlNode*>(doc_), name) : std::vector<Node>();
}

Node Document::First(std::string_view name) const {
    Node first;
    if (doc_ == nullptr) return first;
    // Returning false at the first match stops the walk there.
    WalkBelow(reinterpret_cast<xmlNode*>(doc_), [&](xmlNode* node) {
        if (!HasName(node, name)) return true;
        first = Node(node);
        return false;
    });
    return first;
}

std::string Document::GetNodeXML(std::string_view name) const { return First(name).Markup(); }

std::string Document::GetNodeText(std::string_view name) const { return First(name).Text(); }

std::string Document::GetNodeValue(std::string_view name) const {
    // Strips the element's markup as text: <Amount Value="12.50"/> loses "Amount", then "Value",
    // then <, >, /, = and quotes, leaving " 12.50", which the trim turns into "12.50".
    std::string value = GetNodeXML(name);
    for (std::string_view markup : {name, std::string_view("Value"), std::string_view("<"), std::string_view(">"),
                                    std::string_view("/"), std::string_view("="), std::string_view("\"")}) {
        value = ReplaceAll(value, markup, "");
    }
    return std::string(Trim(value));
}

std::string Document::GetNodeList(std::string_view name) const {
    std::string list;
    // Each text is followed by a comma, so "a" and "b" give "a,b,", and the drop below leaves
    // "a,b"; no match gives "".
    for (const Node& node : Elements(name)) list += node.Text() + ",";
    // Trimmed as a whole, then the last separator dropped.
    std::string trimmed(Trim(list));
    if (!trimmed.empty()) trimmed.pop_back();
    return trimmed;
}

}  // namespace doz::xml
