// The dialog framework in one include.
#pragma once

#include "framework/CriticalSection.h"
#include "framework/DataExchange.h"
#include "framework/Dialog.h"
#include "framework/EntryFrame.h"
#include "framework/MessageBoxes.h"
#include "framework/Resources.h"
#include "framework/WaitCursor.h"
