#pragma once

// The reactive layer: cold signals, subjects, commands, properties and schedulers.
#include "Combine.h"
#include "Command.h"
#include "Disposable.h"
#include "Property.h"
#include "ReadOnlyProperty.h"
#include "Scheduler.h"
#include "Signal.h"
#include "Subject.h"
#include "Subscriber.h"
