#pragma once

#include "communication/commands.h"
#include "communication/errors.h"
#include "communication/operations.h"
#include "communication/serial_link.h"
