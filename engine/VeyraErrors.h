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
    // OCR (OCRDLL)
    BadCharacterType = 11101,    // the database polarity is neither 1 nor 2
    NoTemplate = 11102,          // the folder gave no picture file, or no file gave a template
    NoDataBase = 11103,          // no database is loaded
    NoCharacter = 11104,         // the blob set holds no blob
    BadBlobCharType = 11105,     // the blob set's char type is 0 or above 6
    OcrReserved = 11106,         // numbered in the OCR range; no operation sets it
    TooManyRows = 11107,         // the characters form more than 255 text rows
    NoDataBaseToClean = 11108,   // CleanDataBaseBuffer without a database
    OcrSizeMismatch = 11109,     // the image's or region's size differs from the blob set's
};
}  // namespace VeyraError
