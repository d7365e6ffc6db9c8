#pragma once
// The GM command object, as far as the network client reaches it so far: sending a command
// typed at the GM input. The GM tools implement it; until they exist there is none, and a
// GM command sends nothing.
#include "common/string/MoString.h"

class QelAdminCmd {
public:
    virtual ~QelAdminCmd() = default;
    // The command object, or null while none exists.
    static QelAdminCmd* GetInstance();
    // Makes `command` the object that GetInstance answers (null: none).
    static void SetInstance(QelAdminCmd* command);

    // Builds the admin packet from the text and sends it; 1 when sent.
    virtual int SendCommand(const MoString& text) = 0;
};
