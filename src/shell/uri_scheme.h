#pragma once
// The application's own URI scheme, answered from the resolver in process.

#include <string>

#include "shell/context.h"

struct _WebKitWebContext;

namespace pitchwell::shell {

void register_uri_scheme(_WebKitWebContext* context, const std::string& scheme,
                         AssetResolver resolver);

}  // namespace pitchwell::shell
