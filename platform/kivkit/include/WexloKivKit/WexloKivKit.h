// The messaging SDK: one include for the service, channels and messages.
#pragma once

#include "WexloKivKit/IKivChannel.h"
#include "WexloKivKit/IKivMessage.h"
#include "WexloKivKit/IKivService.h"
