/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Relay outputs and digital inputs: the records of the device I/O and device
// management messages that the library fills, members in schema order and
// enumerations with the schema order as their values.

enum tt__RelayMode
{
    tt__RelayMode__Monostable = 0,
    tt__RelayMode__Bistable = 1
};

enum tt__RelayIdleState
{
    tt__RelayIdleState__closed = 0,
    tt__RelayIdleState__open = 1
};

enum tt__DigitalIdleState
{
    tt__DigitalIdleState__closed = 0,
    tt__DigitalIdleState__open = 1
};

struct tt__RelayOutputSettings
{
    enum tt__RelayMode Mode 1;
    // xsd:duration text
    char *DelayTime 1;
    enum tt__RelayIdleState IdleState 1;
};

struct tt__RelayOutputOptionsExtension
{
    $int __size;
    _XML *__any;
};

struct tt__RelayOutputOptions
{
    $int __sizeMode;
    enum tt__RelayMode *Mode 0;
    // A list of delay times in seconds, or a range "min max".
    char *DelayTimes 0;
    bool *Discrete 0;
    struct tt__RelayOutputOptionsExtension *Extension 0;
    @char *token 1;
    @_XML __anyAttribute;
};

struct tt__DigitalInput
{
    @char *token 1;
    $int __size;
    _XML *__any;
    @enum tt__DigitalIdleState *IdleState 0;
    @_XML __anyAttribute;
};

struct tt__DigitalInputOptions
{
    $int __sizeIdleState;
    enum tt__DigitalIdleState *IdleState 0;
    $int __size;
    _XML *__any;
    @_XML __anyAttribute;
};
