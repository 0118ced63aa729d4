#pragma once

// How the address the Internet sees is learnt when the machine's own is
// not a global one (it sits behind a NAT): not at all, by a STUN Binding
// request, or from a check-ip web page.
enum class PublicAddressMethod { Off, Stun, Http };
