// The LZH format library in one include: header reader, decoders, the -lh5- encoder and the
// archive writer. See README.md in this folder for a short tour.
#pragma once

#include "Lh5Encoder.h"
#include "LzhDecoder.h"
#include "LzhReader.h"
#include "LzhTypes.h"
#include "LzhWriter.h"
