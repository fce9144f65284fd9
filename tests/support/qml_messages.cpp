/*
 * Forwards to the insurer peer's message builder, so tests get the defaults declared in this
 * support header.
 */
#include "support/qml_messages.h"

#include "insurer/messages.h"

namespace doz::test {

std::string InsurerMessage(const std::string& type, const std::string& quoteNo, const std::string& messageNo,
                           const std::string& body, const std::string& repairer, const std::string& claim) {
    return insurer::InsurerMessage(type, quoteNo, messageNo, body, repairer, claim);
}

}  // namespace doz::test
