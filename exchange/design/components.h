// The component constructors behind CreateDesignReader/CreateDesignWriter
// (internal to exchange/design/).
#pragma once

#include "exchange/design/translator.h"

DesignReader* NewDgnReader();
DesignWriter* NewDgnWriter();
DesignReader* NewDxfReader();
DesignWriter* NewDxfWriter();
