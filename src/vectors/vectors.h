// The vector module: numbered 2-, 3- and 4-component float vectors and 4x4 float matrices for
// programs that work through numbers instead of values, the commands that set, combine and
// transform them, the matrix builders, and the by-value services other modules bind.
#pragma once

#include <cstdint>

#include "core/core_data.h"
#include "core/link_table.h"
#include "platform/math/math3d.h"

namespace korvo::vectors {

// The kind kept for every entry. Entry numbers are any 32-bit value, zero and negatives included.
// Codes: 7801 entry of the wrong kind, missing vector, vector not created; 7802 missing matrix in
// a matrix command, matrix not created. A missing entry also shows "<Command> - <role> does not
// exist" (the code only once the core record has arrived).
enum VectorKind : int32_t { KindVector2 = 1, KindVector3 = 2, KindVector4 = 3, KindMatrix = 4 };

// ---- Making and deleting (any number; an entry of any kind under it is replaced) -----------
int MakeVector2(int vector);  // zeroed; 1 made, 0 failed
int MakeVector3(int vector);
int MakeVector4(int vector);
int MakeMatrix(int matrix);     // all 16 elements 0 (not the identity)
int DeleteVector2(int vector);  // any kind; always 1
int DeleteVector3(int vector);
int DeleteVector4(int vector);
int DeleteMatrix(int matrix);

// ---- Services other modules bind -------------------------------------------------------------
int VectorExists(int number);        // 1 for an entry of any kind, else 0
math::Vec2 GetVector2(int vector);   // zeros on failure
math::Vec3 GetVector3(int vector);   // zeros on failure
math::Vec4 GetVector4(int vector);   // zeros on failure
math::Matrix GetMatrix(int matrix);  // zeros on failure
void SetVector3(int vector, float x, float y, float z);

// ---- Setting, copying, reading ---------------------------------------------------------------
void SetVector2(int vector, float x, float y);
void SetVector4(int vector, float x, float y, float z, float w);
void CopyVector2(int destination, int source);  // destination = source
void CopyVector3(int destination, int source);
void CopyVector4(int destination, int source);
float GetXVector2(int vector);
float GetXVector3(int vector);
float GetXVector4(int vector);
float GetYVector2(int vector);
float GetYVector3(int vector);
float GetYVector4(int vector);
float GetZVector3(int vector);
float GetZVector4(int vector);
float GetWVector4(int vector);
int IsEqualVector2(int a, int b);  // 1 when every component compares equal (0.0 == -0.0)
int IsEqualVector3(int a, int b);
int IsEqualVector4(int a, int b);
int IsNotEqualVector2(int a, int b);  // 1 when any component differs (NaN differs); 0 on failure
int IsNotEqualVector3(int a, int b);
int IsNotEqualVector4(int a, int b);

// ---- Arithmetic (the result may be one of the operands) ------------------------------------
void AddVector2(int result, int a, int b);  // a + b
void AddVector3(int result, int a, int b);
void AddVector4(int result, int a, int b);
void SubtractVector2(int result, int a, int b);  // a - b
void SubtractVector3(int result, int a, int b);
void SubtractVector4(int result, int a, int b);
void MultiplyVector2(int vector, float s);  // in place
void MultiplyVector3(int vector, float s);
void MultiplyVector4(int vector, float s);
void DivideVector2(int vector, float s);  // in place, times the float reciprocal; no zero test
void DivideVector3(int vector, float s);
void DivideVector4(int vector, float s);
void ScaleVector2(int result, int source, float s);
void ScaleVector3(int result, int source, float s);
void ScaleVector4(int result, int source, float s);
void LinearInterpolationVector2(int result, int a, int b, float s);  // a + s (b - a)
void LinearInterpolationVector3(int result, int a, int b, float s);
void LinearInterpolationVector4(int result, int a, int b, float s);
void MaximizeVector2(int result, int a, int b);  // per component; b's where equal or unordered
void MaximizeVector3(int result, int a, int b);
void MaximizeVector4(int result, int a, int b);
void MinimizeVector2(int result, int a, int b);
void MinimizeVector3(int result, int a, int b);
void MinimizeVector4(int result, int a, int b);
float DotProductVector2(int a, int b);
float DotProductVector3(int a, int b);
void CrossProductVector3(int result, int a, int b);  // a x b
float GetCCWVector2(int a, int b);                   // a.x b.y - a.y b.x
float GetLengthVector2(int vector);
float GetLengthVector3(int vector);
float GetLengthVector4(int vector);
float GetLengthSquaredVector2(int vector);
float GetLengthSquaredVector3(int vector);
float GetLengthSquaredVector4(int vector);

// ---- Interpolation, normalisation, transforms ------------------------------------------------
void NormalizeVector2(int result, int source);
void NormalizeVector3(int result, int source);
void NormalizeVector4(int result, int source);
// a + f (b - a) + g (c - a)
void GetBaryCentricCoordinatesVector2(int result, int a, int b, int c, float f, float g);
void GetBaryCentricCoordinatesVector3(int result, int a, int b, int c, float f, float g);
void GetBaryCentricCoordinatesVector4(int result, int a, int b, int c, float f, float g);
// The spline through b (s = 0) and c (s = 1) with a and d as outer control points.
void CatmullRomVector2(int result, int a, int b, int c, int d, float s);
void CatmullRomVector3(int result, int a, int b, int c, int d, float s);
void CatmullRomVector4(int result, int a, int b, int c, int d, float s);
// Position a with tangent b (s = 0) to position c with tangent d (s = 1).
void HermiteVector2(int result, int a, int b, int c, int d, float s);
void HermiteVector3(int result, int a, int b, int c, int d, float s);
void HermiteVector4(int result, int a, int b, int c, int d, float s);
void TransformVectorCoordinates2(int result, int source, int matrix);  // the point, divided by w
void TransformVectorCoordinates3(int result, int source, int matrix);
void TransformVectorCoordinates4(int result, int source, int matrix);        // no division
void TransformVectorNormalCoordinates3(int result, int source, int matrix);  // no translation
// The point in screen coordinates of the device's current viewport.
void ProjectVector3(int result, int source, int projection, int view, int world);

// ---- Matrices: combining and comparing -------------------------------------------------------
void CopyMatrix(int source, int destination);  // destination = source
void AddMatrix(int result, int a, int b);
void SubtractMatrix(int result, int a, int b);
void MultiplyMatrix(int result, int a, int b);  // a x b (a applied first); result may be a or b
void MultiplyMatrix(int matrix, float s);       // in place, all 16 elements
void DivideMatrix(int matrix, float s);         // in place, times the float reciprocal
int IsEqualMatrix(int a, int b);                // bit for bit
int IsNotEqualMatrix(int a, int b);
int IsIdentityMatrix(int matrix);  // float compare: -0.0 counts as 0.0
void SetIdentityMatrix(int matrix);
float InverseMatrix(int result, int source);  // the determinant; a singular source leaves result
void TransposeMatrix(int result, int source);

// ---- Matrices: builders (radians; each replaces the whole matrix) --------------------------
void BuildLookAtRHMatrix(int result, int eye, int at, int up);  // eye, at, up: 3-vectors
void BuildLookAtLHMatrix(int result, int eye, int at, int up);
void BuildOrthoRHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildOrthoLHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildPerspectiveRHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildPerspectiveLHMatrix(int matrix, float width, float height, float zNear, float zFar);
void BuildPerspectiveFovRHMatrix(int matrix, float fov, float aspect, float zNear, float zFar);
void BuildPerspectiveFovLHMatrix(int matrix, float fov, float aspect, float zNear, float zFar);
void BuildReflectionMatrix(int matrix, float a, float b, float c, float d);  // about a x + b y + c z + d = 0
void BuildRotationAxisMatrix(int result, int axis, float angle);             // axis: a 3-vector
void RotateXMatrix(int matrix, float angle);
void RotateYMatrix(int matrix, float angle);
void RotateZMatrix(int matrix, float angle);
void RotateYawPitchRollMatrix(int matrix, float yaw, float pitch, float roll);
void ScaleMatrix(int matrix, float x, float y, float z);
void TranslateMatrix(int matrix, float x, float y, float z);

// ---- Matrices: scene transforms --------------------------------------------------------------
void GetWorldMatrix(int matrix);       // the identity
void GetViewMatrix(int matrix);        // camera 0's view, whatever camera is current
void GetProjectionMatrix(int matrix);  // camera 0's projection

// ---- What a bad call gives ----------------------------------------------------------------
// | bad call                                   | gives                                        |
// |--------------------------------------------|----------------------------------------------|
// | a number (any, 0 and negatives included)   | 7801 and the box "<Command> - <role> does    |
// |   that names no entry, or a deleted one    |   not exist", result 0; nothing changes (a   |
// |                                            |   matrix command's own matrix: 7802)         |
// | either, to the deletes and VectorExists    | nothing recorded; the deletes return 1,      |
// |                                            |   VectorExists 0                             |
// | an entry of the wrong kind                 | 7801 without a box, result 0; nothing        |
// |                                            |   changes                                    |
// | a make of a number in use                  | the entry of any kind there is replaced      |
// | a divide by 0, a singular InverseMatrix, a | taken as given, nothing recorded             |
// |   builder's zero or reversed sizes         |   (InverseMatrix: 0, the result left as it   |
// |                                            |   was)                                       |

// ==== Engine wiring: called by the start-up chain and other modules, not by programs ========

// ---- Module entry points (wired by the core) -----------------------------------------------
void Constructor(void* handle = nullptr);  // takes the device from the display module
void Destructor();                         // nothing: entries live for the whole run
void SetErrorHandler(int32_t* record);
void PassCoreData(CoreData* core);  // keeps the record, enables error codes, binds the camera matrices
void RefreshD3D(int mode);          // 1: the device again and PassCoreData; entries are kept
// Stores the entry points into the table's `vectors` block and its RefreshD3D broadcast slot.
void FillLinks(ModuleLinkTable& table);
// A camera's view and projection matrices, as the camera module hands them out: 1 with both
// filled for a camera that exists, else 0. Registered before construction (the camera module's
// FillLinks); live from the next PassCoreData.
using CameraMatricesService = int (*)(int camera, math::Matrix* view, math::Matrix* projection);
void RegisterCameraMatricesService(CameraMatricesService service);

}  // namespace korvo::vectors
