#pragma once

#include "measure/channels.h"
#include "measure/conversions.h"
#include "measure/curve.h"
#include "measure/custom.h"
#include "measure/form.h"
#include "measure/measurements.h"
#include "measure/run.h"
#include "measure/sweeps.h"
#include "measure/transistor.h"
