#pragma once
// Error codes kept by the engine's classes (read with GetErrorCode).

namespace VeyraError {
enum : int {
    None = 0,
    // shared by every engine class
    EmptyName = 100,          // a file or folder name is empty; no grey source for feature calculation
    NoExtension = 101,        // the file name has no extension
    UnknownFormat = 102,      // the extension names no known image format
    BadBitDepth = 103,        // an image file is neither 8 nor 24 bits per pixel
    NothingToWorkOn = 104,    // no analysis or selection; a text report or picture file could not be written
    BadArgument = 105,        // a missing or unusable argument
    NoRecognition = 106,      // no recognition results to report
    FolderNotListed = 107,    // a folder cannot be listed
    SelectionEmptied = 108,   // the selection set became empty and was cleared
    // blob analysis
    NoGreyLevel = 10101,      // the container has no grey value for the char type
    TooManyBlobs = 10102,     // more than 65534 blobs
    NoBlob = 10103,           // no blob
    SizeMismatch = 10105,     // the image's size differs from the analysed size
    NoSuchBlob = 10106,
    BadValueMode = 10107,     // value mode of a blob-image operation is neither 1 nor 2
    BadFeatureCode = 10108,
    BadSelectMode = 10109,
    BadSortOrder = 10110,
    FeatureNotComputed = 10111,
    AlreadyListed = 10112,    // the blob is already in the merge list
    TooFewToMerge = 10113,
    BadLimits = 10114,        // the lower limit is not below the upper limit
};
}  // namespace VeyraError
