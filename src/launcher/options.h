// The launcher's command line.
#pragma once
