#pragma once

#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/curve.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
