#pragma once

#include "platform/Text.h"

class TVornNFe;

// What a user can do about a failed call to an authority: the component's failure names only the
// transport's codes, so the address and a hint in Portuguese go before them.
namespace cli {

// Notes each failed post of the component (its address and codes) for Explain.
void WatchTransmissions(TVornNFe& Nfe);
// Forgets the failure noted last, before a new piece of work.
void ForgetTransmission();

// The message with, for a connection refused, a time-out, a name not resolved or a failed TLS
// handshake of the last noted post, a line naming the address and what to try before it. Component
// text in and out.
AnsiString Explain(const AnsiString& Message);

}  // namespace cli
