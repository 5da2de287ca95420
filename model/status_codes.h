// Status codes: 16-bit message identifiers of the language resource bundle.
// Every operation that can fail returns one; kStatusSuccess (odd) means
// success and every failure code the model returns is even, so callers may
// also test bit 0.
#pragma once

enum StatusCode : int {
  kStatusSuccess = 28433,        // operation succeeded
  kStatusCancelled = 28031,      // the user cancelled the name-conflict question
  kStatusStopped = 28435,        // the user stopped a long operation (stop window)
  kStatusBadArgument = 28034,    // bad argument, wrong grid/dataset type, failed operation
  kStatusNoMemory = 28094,       // out of memory
  kStatusNoDataset = 28104,      // the workspace has no current dataset
  kStatusNoWorkspace = 28106,    // there is no workspace
  kStatusNoCoordSys = 28160,     // no coordinate system is loaded
  kStatusReady = 28170,          // the idle text of the status bar
  kStatusStarting = 28403,       // shown when the core starts up
  kStatusStarted = 28437,        // shown when the core start-up has finished
  kStatusBadUnitCount = 28558,   // storage-unit count must be positive
  kStatusNameExists = 28620,     // a dataset of that name exists (%1 = the name)
  // The nodes of what would become a dataset lie farther from the storage
  // origin than kPlaceReach times their extent (model/placement.h): %1 the
  // farthest coordinate, %2 its axis, %3 the extent.
  kStatusBeyondReach = 28870,

  // Names and extensions of file filters: design files, drawing files
  // (two extensions), workspace files (two names: the working-units
  // dialog's and the workspace commands'), coordinate-system files (two
  // extensions) and all files.
  kTextDesignFilesName = 28490,
  kTextDesignFilesExt = 28491,
  kTextDrawingFilesExt1 = 28537,
  kTextDrawingFilesExt2 = 28538,
  kTextDrawingFilesName = 28539,
  kTextWorkspaceFilesName = 28562,
  kTextAllFilesName = 28563,
  kTextWorkspaceFilesExt = 28564,
  kTextWorkspaceFilterName = 28621,
  kTextCoordSysFilesName = 28625,
  kTextCoordSysFilesExt1 = 28626,
  kTextCoordSysFilesExt2 = 28627,
};

// Messages of the ASCII exchange (import and export of volume files),
// shown in a message box with the file's path or the offending token; the
// operations themselves return kStatusSuccess or kStatusBadArgument.
enum ExchangeMessage : int {
  kMsgExchangeNotOpened = 28458,   // a file to read could not be opened (%1 = path)
  kMsgExchangeNotWritten = 28459,  // a file could not be created or written (%1 = path)
  kMsgExchangeReadFailed = 28465,  // reading the volume file failed
  kMsgExchangeNoMemory = 28470,    // out of memory, or a size beyond the memory budget
  kMsgExchangeBadValue = 28471,    // a value of the ASCII file is missing or out of range (%1 = token)
  // A number of a coordinate list, the bounding volume or the transform
  // beyond a float (%1 the number, %2 its keyword, %3 its line).
  kMsgExchangeNumberBeyondFloat = 28790,
  // A data value beyond its data type (%1 the value, %2 the attribute, %3
  // its line, %4 the data type's word, %5 the type's largest value).
  kMsgExchangeValueBeyondType = 28791,
  // Neighbouring nodes of a volume, apart in the coordinate lists, that
  // become one point in floats (%1, %2 the coordinates, %3 the list's
  // keyword, %4, %5 their numbers in the list, %6 the line the list starts on).
  kMsgExchangeListNodesMerge = 28792,
  // The same for an evenly spaced axis (%1 the axis, %2 to %3 the bounding
  // volume on it, %4 the nodes along it, %5, %6 the two nodes' coordinates).
  kMsgExchangeBoxNodesMerge = 28793,
};

// True when a status code reports success.
constexpr bool status_ok(int code) { return code == kStatusSuccess; }
