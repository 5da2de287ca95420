// The volume-file layer: volume objects stored in an HDF version 4 file.
//
// The layer knows nothing of datasets: callers hand it plain arrays and
// values and it maps them onto HDF vgroups, vdatas and annotations:
//
//   object vgroup  (name = object name, class TRVN_VOLUME/SURFACE/LINEAR)
//     +- TRVN_ATTRIBUTES vgroup (same class): per attribute its data vdata
//     |    (name = attribute name cut to 16, class TRVN_VECTOR, one field
//     |    named by the upper-cased cut name) followed by its parameter vdata
//     |    TRVN_APARMS (low, high, void, multiplier as float64, flags as
//     |    int32). The data vdata's header expansion tag/ref point at the
//     |    parameter vdata; the parameter vdata's description annotation
//     |    holds "description\0units\0".
//     +- TRVN_GEOMETRY vgroup (same class): TRVN_TRN (16 float32),
//          TRVN_MBV (6 float32), TRVN_DIMS (3 uint32), TRVN_INDEX (3 uint32),
//          TRVN_PX, TRVN_PY, TRVN_PZ (float32 coordinate arrays), and for
//          a grid with an origin (model/placement.h) TRVN_ORIGIN (19
//          float64: the origin, then the grid matrix relative to it in
//          double precision; the box and the coordinate arrays are
//          relative to the origin too, and TRVN_TRN then holds the matrix
//          with the origin added, as near as floats come, for readers that
//          know no origin).
//   The object's description is a description annotation on the vdata-
//   header tag (1962) and the object vgroup's reference; every open for
//   writing adds a file label "1.0".
//
// Every operation takes the handle first and writes a 32-bit module status
// word (upper half 0x0feb, bit 0 = success) to its last argument; most also
// return 0 on success, 1 on failure and 2 on a partial result.
//
// Input from files is untrusted: every count, length and name taken from the
// file is bounded before it is used. Buffers the caller passes carry their
// capacity, and an operation that would need more fails instead of writing
// past them. HDF's own headers are kept out of this header.
//
// Main thread only: the handle and the HDF library are not shared.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kVflObjectNameSize = 65;     // 64 characters and a NUL
inline constexpr int kVflAttributeNameSize = 17;  // 16 characters and a NUL
inline constexpr int kVflUnitsSize = 33;          // 32 characters and a NUL
inline constexpr int kVflMaxUnits = 32;
inline constexpr int kVflParamTextSize = 512;     // description, NUL, units, NUL
inline constexpr int kVflOriginValues = 19;       // TRVN_ORIGIN: origin (3), matrix (16)

// Open modes (also HDF's access modes).
enum VflMode : int { kVflRead = 1, kVflWrite = 2, kVflCreate = 4 };

// Object type codes.
enum VflObjectType : int { kVflVolume = 0, kVflSurface = 1, kVflLinear = 2 };

// Attribute class codes.
enum VflAttrClass : int { kVflScalar = 0, kVflConstant = 1, kVflVector = 2, kVflSymbolic = 4 };

// Module status words.
enum VflStatus : std::uint32_t {
  kVflOk = 0x0feb8009u,
  kVflNoMemory = 0x0feb801au,
  kVflOpenFailed = 0x0feb8022u,
  kVflInquireGroupFailed = 0x0feb802au,
  kVflNoVgroup = 0x0feb803au,
  kVflWritePxFailed = 0x0feb8062u,
  kVflWritePyFailed = 0x0feb806au,
  kVflWritePzFailed = 0x0feb8072u,
  kVflWriteTrnFailed = 0x0feb807au,
  kVflWriteMbvFailed = 0x0feb8082u,
  kVflWriteIndexFailed = 0x0feb8092u,
  kVflWriteDimsFailed = 0x0feb809au,
  kVflAttributeFailed = 0x0feb80a2u,
  kVflGroupFailed = 0x0feb80aau,
  kVflDefineFailed = 0x0feb80b2u,
  kVflAttachGroupFailed = 0x0feb80bau,
  kVflAttachVdataFailed = 0x0feb80c2u,
  kVflNotObject = 0x0feb80c8u,
  kVflNoGeometryGroup = 0x0feb80d0u,
  kVflNoAttributesGroup = 0x0feb80d8u,
  kVflBadContent = 0x0feb80e2u,
  kVflBadGeometryClass = 0x0feb80eau,
  kVflWriteFailed = 0x0feb80fau,
  kVflReadFailed = 0x0feb810au,
  kVflSetFieldsFailed = 0x0feb8112u,
  kVflNoCurrentObject = 0x0feb8122u,
  kVflNoFile = 0x0feb812au,
  kVflReadPxFailed = 0x0feb8132u,
  kVflReadPyFailed = 0x0feb813au,
  kVflReadTrnFailed = 0x0feb814au,
  kVflReadMbvFailed = 0x0feb8152u,
  kVflReadIndexFailed = 0x0feb8162u,
  kVflReadDimsFailed = 0x0feb816au,
  kVflMissingCoordinates = 0x0feb8178u,
  kVflNotWritable = 0x0feb8182u,
  kVflEmptyName = 0x0feb818au,
};

constexpr bool vfl_ok(std::uint32_t status) { return (status & 1u) != 0; }

// One entry of the object table.
struct VflObject {
  std::uint16_t tag;             // always 1965
  std::uint16_t ref;             // the object vgroup
  char name[kVflObjectNameSize];
  char* description;             // owned; only for objects created through the handle
  std::uint16_t geometry_ref;    // 0 when missing
  std::uint16_t attributes_ref;  // 0 when missing
  std::int32_t type;             // VflObjectType
};

// The open file.
struct VflFile {
  std::int32_t file_id;
  std::int32_t mode;
  char* path;
  char* label;                   // read: first file label; write: "1.0"
  std::int32_t label_length;
  char* file_description;        // read mode only
  std::int32_t description_length;
  std::int32_t object_count;
  std::int32_t object_capacity;
  VflObject* objects;
  VflObject* current;
};

// Public operations ------------------------------------------------------------

// Opens `path` in mode 1, 2 or 4. Modes 1 and 2 list the file's objects
// first (the first becomes current); mode 4 creates or empties the file.
int VFLopen(const char* path, int mode, VflFile** out, std::uint32_t* status);
// Closes the vgroup interface and the file and frees the handle (null ignored).
// 1 with kVflWriteFailed when a file open for writing failed to close: what
// HDF still held may not have reached the file (the handle is freed anyway).
int VFLclose(VflFile* file, std::uint32_t* status);
int VFLcount_objects(VflFile* file, int* count, std::uint32_t* status);
// References and names of the objects in table order, at most `capacity`.
int VFLget_object_names(VflFile* file, std::uint16_t* refs, char (*names)[kVflObjectNameSize], int capacity,
                        std::uint32_t* status);
// Makes the object current; copies its name (65 bytes), its type code and
// its description (allocated; caller frees; untouched when it has none).
int VFLselect_object(VflFile* file, std::uint16_t ref, char* name, int* type, char** description,
                     std::uint32_t* status);
int VFLcount_attributes(VflFile* file, int* count, std::uint32_t* status);
// References and names (17 bytes each) of the current object's attributes in
// vgroup order, at most `capacity`; *listed receives how many (may be null).
int VFLget_attribute_list(VflFile* file, std::uint16_t* refs, char (*names)[kVflAttributeNameSize], int capacity,
                          int* listed, std::uint32_t* status);
int VFLread_geometry_info(VflFile* file, float transform[16], float box[6], std::int32_t counts[3],
                          std::uint32_t* status);
int VFLread_grid_dims(VflFile* file, std::uint32_t dims[3], std::uint32_t methods[3], std::uint32_t* status);
// The current object's TRVN_ORIGIN: its origin and the grid matrix
// relative to it. 0 when read; 2 with kVflMissingCoordinates when the
// object has none (outputs untouched); 1 with kVflBadContent when it is
// not 19 float64 values or its origin is not finite.
int VFLread_grid_origin(VflFile* file, double origin[3], double matrix[16], std::uint32_t* status);
// Reads the requested coordinate arrays (null buffers are not requested);
// capacities[a] is the number of floats buffer a holds, and an array with
// more records fails the read. 2 with kVflMissingCoordinates when a
// requested array is absent.
int VFLread_coordinates(VflFile* file, float* x, float* y, float* z, const std::int32_t capacities[3],
                        std::uint32_t* status);
int VFLget_attribute_info(VflFile* file, std::uint16_t ref, char* name, std::int32_t* number_type,
                          std::int32_t* class_code, std::int32_t* count, std::int32_t* order,
                          std::uint32_t* status);
// Without a parameter record every output stays untouched; without the
// annotation the description and units stay untouched. Units longer than 32
// characters fail with kVflBadContent.
int VFLread_attribute_params(VflFile* file, std::uint16_t ref, char** description, double* low, double* high,
                             double* void_value, double* multiplier, char* units, std::int32_t* flags,
                             std::uint32_t* status);
// Reads `count` records of `field_name` into `buffer` of `buffer_bytes`; the
// read fails when the records would not fit.
int VFLread_attribute_values(VflFile* file, std::uint16_t ref, const char* field_name, std::int32_t count,
                             void* buffer, std::size_t buffer_bytes, std::uint32_t* status);
int VFLcreate_object(VflFile* file, const char* name, const char* description, int type, std::uint32_t* status);
int VFLwrite_grid_geometry(VflFile* file, const std::uint32_t dims[3], const std::uint32_t methods[3],
                           const float box[6], const float transform[16], const std::int32_t counts[3],
                           const float* x, const float* y, const float* z, std::uint32_t* status);
// Writes TRVN_ORIGIN into the current object's geometry vgroup (after
// VFLwrite_grid_geometry).
int VFLwrite_grid_origin(VflFile* file, const double origin[3], const double matrix[16], std::uint32_t* status);
// The name the file keeps for an attribute called `name`, as its vdata name
// and its field name: the first 16 bytes, cut back to the start of a UTF-8
// sequence that would be split. `out` holds kVflAttributeNameSize bytes.
void VFLattribute_name(const char* name, char* out);
// Writes one attribute and its parameter record, under VFLattribute_name's
// name. Units over 32 characters
// are refused (kVflAttributeFailed); a description that would not fit the
// 512-byte parameter text with the units is cut at a character boundary.
int VFLwrite_attribute(VflFile* file, const char* name, const char* description, double low, double high,
                       double void_value, double multiplier, const char* units, std::int32_t flags,
                       std::int32_t count, std::int32_t order, std::int32_t number_type, const void* values,
                       std::uint32_t* status);

// Internal operations over HDF identifiers --------------------------------------

// Records are read in pieces of at most 256 MiB (HDF counts the bytes of one
// read in 32 bits); tests set a smaller piece, 0 restores the default.
void VFLset_read_piece(std::uint64_t bytes);

int VFLopen_hdf(VflFile* file, const char* path, int mode);
// 1 when a file open for writing failed to close (it is not complete).
int VFLclose_hdf(VflFile* file);
int VFLattach_vgroup(VflFile* file, std::int32_t ref, const char* access, std::int32_t* id);
int VFLattach_vdata(VflFile* file, std::int32_t ref, const char* access, std::int32_t* id);
void VFLdetach_vgroup(std::int32_t id);
void VFLdetach_vdata(std::int32_t id);
int VFLset_fields(std::int32_t vdata, const char* names);
int VFLdefine_field(std::int32_t vdata, const char* name, std::int32_t number_type, std::int32_t order);
// Record count, record size and name (65 bytes, cut) of a vdata.
int VFLinquire_vdata(std::int32_t vdata, std::int32_t* count, std::int32_t* record_size, char* name);
// Number type and order of the first field; its name (cut to `name_size`).
int VFLget_fieldinfo(std::int32_t vdata, char* name, int name_size, std::int32_t* number_type,
                     std::int32_t* order);
int VFLlist_objects(VflFile* file, std::uint32_t* status);
int VFLfind_groups(VflFile* file, std::int32_t vgroup, std::uint16_t* geometry_ref, std::uint16_t* attributes_ref,
                   std::uint32_t* status);
int VFLvalid_class(const char* class_name, int level);
int VFLobject_type_code(const char* class_name);
int VFLattr_class_code(const char* class_name);
int VFLcheck_number_type(std::int32_t number_type);
int VFLwrite_field(std::int32_t vdata, const char* field_name, const char* class_name, std::int32_t count,
                   const void* values);
int VFLwrite_params(VflFile* file, std::int32_t vdata, const char* description, double low, double high,
                    double void_value, double multiplier, const char* units, std::int32_t flags);
int VFLlink_params(VflFile* file, std::uint16_t data_ref, std::uint16_t param_tag, std::uint16_t param_ref);

// The expansion tag and reference of a vdata header element: 1 and both
// values when the header parses, 0 when it does not.
int VFLread_params_link(VflFile* file, std::uint16_t data_ref, std::uint16_t* tag, std::uint16_t* ref);
