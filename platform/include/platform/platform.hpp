#pragma once
// The platform layer: one small interface per group of OS services, in the terms the host
// expects (inputs, results and failure texts). Each has a desktop implementation (linux/) and
// an in-memory double (fake/). Include the header of the service you need.
