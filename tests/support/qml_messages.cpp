#include "support/qml_messages.h"

#include "insurer/messages.h"

namespace doz::test {

std::string XmlText(const std::string& text) { return insurer::XmlText(text); }

std::string InsurerMessage(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                           const std::string& body, const std::string& repairer, const std::string& claim) {
    return insurer::InsurerMessage(type, quoteNo, messageNo, body, repairer, claim);
}

std::string RequestForQuote(const RequestFields& r) {
    insurer::RequestFields f;
    f.name = r.name;
    f.rego = r.rego;
    f.claim = r.claim;
    f.requestType = r.requestType;
    f.buildDate = r.buildDate;
    f.basicExcess = r.basicExcess;
    f.sumInsured = r.sumInsured;
    f.incident = r.incident;
    return insurer::RequestForQuote(f);
}

}  // namespace doz::test
