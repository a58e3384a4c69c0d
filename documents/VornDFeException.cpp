/*
 * Builds the component's exceptions; both factories here pass the message on unchanged.
 */
#include "documents/VornDFeException.h"

EVornDFeException EVornDFeException::Create(const AnsiString& msg) {
    return EVornDFeException(msg);
}

EVornDFeException EVornDFeException::CreateDef(const AnsiString& msg) {
    return EVornDFeException(msg);
}
