#pragma once
// The web view SDK's header includes "EventToken.h"; MinGW-w64 ships it as eventtoken.h, and
// file names are case-sensitive on the machines that build the Windows program.
#include <eventtoken.h>
