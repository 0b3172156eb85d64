#pragma once
// Mesh: vertices with normals, colours and texture coordinates, and
// triangles (32-bit indices, or 16-bit when the mesh says so) in one or more
// sub-meshes. Data stays on the CPU; the GPU copy follows every change. The
// GPU buffers keep spare room and are rewritten only where the data changed:
// an edit in place that names the ranges it wrote sends just those (a
// structure re-meshing a few of its many plates).
//
// Triangles are clockwise seen from their front, in the world's
// left-handed axes (x right, y up, z forward).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace engine::render {

enum class IndexFormat { UInt16, UInt32 };

// How vertices are laid out on the GPU. Full: position, normal, colour and
// texture coordinates (36 bytes). Compact: position, a normal in 10-bit
// fields and half-float texture coordinates (20 bytes), drawn white; a mesh
// with vertex colours is always sent full.
enum class VertexLayout { Full, Compact };

class Mesh;

// One mesh placed by a matrix, for Mesh::CombineMeshes.
struct CombineInstance {
  std::shared_ptr<const Mesh> mesh;
  Mat4 transform{1.f};
  int subMeshIndex = -1;  // -1: every sub-mesh
};

class Mesh {
 public:
  Mesh();
  ~Mesh();
  Mesh(const Mesh& other);
  Mesh& operator=(const Mesh&) = delete;

  std::string name;

  const std::vector<Vec3>& vertices() const { return vertices_; }
  const std::vector<Vec3>& normals() const { return normals_; }
  const std::vector<Color>& colors() const { return colors_; }
  const std::vector<Vec2>& uv() const { return uv_; }
  int vertexCount() const { return int(vertices_.size()); }
  int subMeshCount() const { return int(subMeshes_.size()); }
  const std::vector<uint32_t>& GetIndices(int subMesh = 0) const;
  IndexFormat indexFormat() const { return indexFormat_; }

  void SetVertices(std::vector<Vec3> v);
  void SetNormals(std::vector<Vec3> n);
  void SetColors(std::vector<Color> c);
  void SetUV(std::vector<Vec2> uv);
  // The mesh's arrays, for editing in place.
  struct Data {
    std::vector<Vec3>& vertices;
    std::vector<Vec3>& normals;
    std::vector<Color>& colors;
    std::vector<Vec2>& uv;
    std::vector<std::vector<uint32_t>>& subMeshes;  // triangles, per sub-mesh

    // An edit that names what it wrote has only that sent to the GPU (an
    // edit that names nothing changed everything). Arrays may grow or shrink;
    // every element written must lie in a named range.
    void VerticesChanged(size_t first, size_t count);
    void IndicesChanged(int subMesh, size_t first, size_t count);
    // Says the edit names its ranges, even when it names none (nothing to send).
    void ChangedOnly() { partial = true; }
    // Bounds the editor already knows (they must hold every vertex), instead
    // of a pass over all of them.
    void SetBounds(const Bounds& b) {
      bounds = b;
      hasBounds = true;
    }

    bool partial = false;
    bool hasBounds = false;
    Bounds bounds;
    std::vector<std::pair<size_t, size_t>> vertexRanges, indexRanges;  // first, count
    std::vector<int> indexSubMeshes;
  };
  // Changes the data in place, without copying it (a structure re-meshing a
  // few of its many plates): `edit` gets the arrays; the bounds and the GPU
  // copy follow. Triangles left pointing past the vertices are not drawn.
  template <class Edit>
  void EditData(Edit&& edit) {
    Data data{vertices_, normals_, colors_, uv_, subMeshes_, false, false, {}, {}, {}, {}};
    edit(data);
    if (subMeshes_.empty()) subMeshes_.resize(1);
    Edited(data);
  }
  // Indices into the vertices, three per triangle. False (nothing changed)
  // when one is out of range or the 16-bit format cannot hold it.
  bool SetTriangles(std::vector<uint32_t> indices, int subMesh = 0, std::string* error = nullptr);
  // 16-bit indices hold at most 65535 vertices. False when the mesh has more.
  bool SetIndexFormat(IndexFormat format, std::string* error = nullptr);
  void SetSubMeshCount(int count);
  void Clear();

  void RecalculateNormals();
  void RecalculateBounds();
  // Local bounds, kept current by the setters.
  const Bounds& bounds() const { return bounds_; }

  // Replaces this mesh with the given meshes transformed into one sub-mesh
  // (or one each). False, with the reason, when the result cannot be built
  // (a 16-bit mesh that would pass 65535 vertices); this mesh keeps what it had.
  bool CombineMeshes(const std::vector<CombineInstance>& parts, bool mergeSubMeshes = true,
                     std::string* error = nullptr);

  uint64_t version() const { return version_; }

  void SetVertexLayout(VertexLayout layout);
  VertexLayout vertexLayout() const { return layout_; }
  // Bytes a vertex takes on the GPU, as the mesh is now.
  size_t gpuVertexBytes() const;
  // Bytes of the GPU buffers (their spare room included); 0 before the first draw.
  size_t gpuBytes() const;

  // The unit cube (side 1, centred) and a unit quad facing -z (toward a
  // camera looking along +z), shared on this peer; never modify them.
  static const std::shared_ptr<Mesh>& Cube();
  static const std::shared_ptr<Mesh>& Quad();

  // GPU side: draws one sub-mesh with the current program (context current).
  void Draw(int subMesh) const;
  // Brings the GPU copy up to date (context current); drawing does it too.
  void Upload() const;

 private:
  // Which elements changed since the GPU copy was made: all, or some ranges.
  struct Dirty {
    bool all = true;
    std::vector<std::pair<size_t, size_t>> ranges;  // first, count
    void All() {
      all = true;
      ranges.clear();
    }
    void Add(size_t first, size_t count);
  };
  void Changed() {
    ++version_;
    dirtyVertices_.All();
    dirtyIndices_.All();
  }
  void Edited(Data& data);

  std::vector<Vec3> vertices_;
  std::vector<Vec3> normals_;
  std::vector<Color> colors_;
  std::vector<Vec2> uv_;
  std::vector<std::vector<uint32_t>> subMeshes_{1};
  IndexFormat indexFormat_ = IndexFormat::UInt32;
  Bounds bounds_;
  uint64_t version_ = 1;
  VertexLayout layout_ = VertexLayout::Full;
  mutable Dirty dirtyVertices_, dirtyIndices_;

  struct Gpu;
  mutable std::unique_ptr<Gpu> gpu_;
};

}  // namespace engine::render
