#pragma once
// The host's version-change sender: asks the insurers' network, through the
// transfer agent, to move this repairer to another DOV version.
// Send returns false when the file cannot be written; it tells no one and throws nothing.
#include <string>

namespace doz {
class Session;
}

namespace doz::host {

class VersionChangeSender {
public:
    // Writes the request for version `code` into the home's "unsent" folder, where the
    // transfer agent takes it, as "DOV_" + code + "_" + yyyyMMddHHmmss + ".txt"; true
    // when the file is there whole. The file has CR LF lines:
    //   DOV Version Change
    //   TargetVersion=<code>
    //   RepairerID=<the call's repairer identifier>
    //   RepairerABN=<the call's repairer ABN>
    //   RepairerName=<the call's repairer name>
    //   Computer=<this workstation>
    //   Requested=<yyyy-MM-dd HH:mm:ss>
    // A code that cannot be part of a file name is not sent.
    bool Send(Session& session, const std::string& code);
};

}  // namespace doz::host
