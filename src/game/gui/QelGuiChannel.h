#pragma once
// The channel window (the zone's parallel copies). The network client only asks whether it
// exists: the channel-move delay goes to the main movie only then. The interface
// framework implements it.
class QelGuiChannel {
public:
    virtual ~QelGuiChannel() = default;
};
