// The component constructors behind CreateDesignReader/CreateDesignWriter
// (internal to exchange/design/).
#pragma once

#include "exchange/design/translator.h"

IDesignReader* NewDgnReader();
IDesignWriter* NewDgnWriter();
IDesignReader* NewDxfReader();
IDesignWriter* NewDxfWriter();
