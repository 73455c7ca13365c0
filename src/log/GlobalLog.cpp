/*
 * The process-wide log, built with default settings during static initialisation.
 */
#include "log/ICLog.h"

CICLog g_log;
