#pragma once

#include <stdexcept>

#include "platform/Text.h"

// Failures of the whole component; the message is Windows-1252 text.
class EVornDFeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;

    // The message after the component's text conversion (8-bit text stays as it is).
    static EVornDFeException Create(const AnsiString& msg);
    // The message as given.
    static EVornDFeException CreateDef(const AnsiString& msg);
};

class EVornNFeException : public EVornDFeException {
public:
    using EVornDFeException::EVornDFeException;
};

class EVornDFeExceptionNoPrivateKey : public EVornDFeException {
public:
    using EVornDFeException::EVornDFeException;
};

// Failures of the event data model.
class EventoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
