#pragma once
// The one road of every request to the game server: a connected socket is required, a
// second exit request is held back while one is outstanding, and the packet is handed to
// the socket, which writes the length into the header word.
#include <cstdint>

class QelBaseCltNet;

// 0 when nothing could be sent, 1 when the socket took the packet, and 1 as well when an
// exit request was held back by the guard. `length` is the whole packet, header included.
int SendToServer(uint8_t* packet, QelBaseCltNet* net, uint16_t length);
