#include "platform/render/mesh.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "platform/core/log.h"
#include "platform/render/gl_context.h"

namespace engine::render {
namespace {
constexpr uint32_t kMax16 = 65535;

struct PackedVertex {
  float position[3];
  float normal[3];
  uint8_t color[4];
  float uv[2];
};

uint8_t Channel(float v) {
  return uint8_t(Clamp01(v) * 255.f + 0.5f);
}
}  // namespace

struct Mesh::Gpu {
  uint64_t context = 0;
  uint64_t version = 0;
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::vector<std::pair<size_t, size_t>> ranges;  // first index, count per sub-mesh
  GLenum indexType = GL_UNSIGNED_INT;
  bool valid = true;
  ~Gpu() {
    if (!vao || context != GlContext::Current()) return;
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ebo);
  }
};

Mesh::Mesh() = default;
Mesh::~Mesh() = default;

Mesh::Mesh(const Mesh& o)
    : name(o.name),
      vertices_(o.vertices_),
      normals_(o.normals_),
      colors_(o.colors_),
      uv_(o.uv_),
      subMeshes_(o.subMeshes_),
      indexFormat_(o.indexFormat_),
      bounds_(o.bounds_) {}

const std::vector<uint32_t>& Mesh::GetIndices(int subMesh) const {
  static const std::vector<uint32_t> kNone;
  return subMesh >= 0 && subMesh < int(subMeshes_.size()) ? subMeshes_[size_t(subMesh)] : kNone;
}

void Mesh::SetVertices(std::vector<Vec3> v) {
  vertices_ = std::move(v);
  RecalculateBounds();
  Changed();
}
void Mesh::SetNormals(std::vector<Vec3> n) {
  normals_ = std::move(n);
  Changed();
}
void Mesh::SetColors(std::vector<Color> c) {
  colors_ = std::move(c);
  Changed();
}
void Mesh::SetUV(std::vector<Vec2> uv) {
  uv_ = std::move(uv);
  Changed();
}

bool Mesh::SetTriangles(std::vector<uint32_t> indices, int subMesh, std::string* error) {
  if (subMesh < 0) {
    if (error) *error = "negative sub-mesh index";
    return false;
  }
  if (indices.size() % 3 != 0) {
    if (error) *error = Str("index count ", indices.size(), " is not a multiple of 3");
    return false;
  }
  const uint32_t n = uint32_t(vertices_.size());
  for (uint32_t i : indices) {
    if (i >= n) {
      if (error) *error = Str("index ", i, " is out of range (", n, " vertices)");
      return false;
    }
    if (indexFormat_ == IndexFormat::UInt16 && i > kMax16) {
      if (error) *error = Str("index ", i, " does not fit the mesh's 16-bit indices");
      return false;
    }
  }
  if (subMesh >= int(subMeshes_.size())) subMeshes_.resize(size_t(subMesh) + 1);
  subMeshes_[size_t(subMesh)] = std::move(indices);
  Changed();
  return true;
}

bool Mesh::SetIndexFormat(IndexFormat format, std::string* error) {
  if (format == IndexFormat::UInt16 && vertices_.size() > kMax16) {
    if (error) *error = Str("16-bit indices cannot address ", vertices_.size(), " vertices");
    return false;
  }
  indexFormat_ = format;
  Changed();
  return true;
}

void Mesh::SetSubMeshCount(int count) {
  subMeshes_.resize(size_t(std::max(count, 1)));
  Changed();
}

void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  colors_.clear();
  uv_.clear();
  subMeshes_.assign(1, {});
  bounds_ = Bounds();
  Changed();
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = Bounds();
    return;
  }
  Vec3 lo = vertices_[0], hi = vertices_[0];
  for (const Vec3& v : vertices_) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  bounds_.SetMinMax(lo, hi);
}

void Mesh::RecalculateNormals() {
  std::vector<Vec3> n(vertices_.size(), Vec3(0.f));
  for (const auto& tris : subMeshes_) {
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const Vec3& a = vertices_[tris[i]];
      const Vec3& b = vertices_[tris[i + 1]];
      const Vec3& c = vertices_[tris[i + 2]];
      // Clockwise fronts in left-handed axes: (b - a) x (c - a) points out.
      const Vec3 f = glm::cross(b - a, c - a);
      n[tris[i]] += f;
      n[tris[i + 1]] += f;
      n[tris[i + 2]] += f;
    }
  }
  for (Vec3& v : n) v = SafeNormalize(v);
  normals_ = std::move(n);
  Changed();
}

bool Mesh::CombineMeshes(const std::vector<CombineInstance>& parts, bool mergeSubMeshes, std::string* error) {
  size_t total = 0;
  bool anyColors = false, anyUv = false;
  for (const auto& p : parts) {
    if (!p.mesh) continue;
    total += p.mesh->vertices_.size();
    anyColors = anyColors || !p.mesh->colors_.empty();
    anyUv = anyUv || !p.mesh->uv_.empty();
  }
  if (indexFormat_ == IndexFormat::UInt16 && total > kMax16) {
    if (error) *error = Str("combined mesh has ", total, " vertices, more than 16-bit indices can address");
    return false;
  }
  std::vector<Vec3> v, n;
  std::vector<Color> c;
  std::vector<Vec2> uv;
  std::vector<std::vector<uint32_t>> subs(mergeSubMeshes ? 1 : 0);
  v.reserve(total);
  n.reserve(total);
  for (const auto& p : parts) {
    if (!p.mesh) continue;
    const Mesh& m = *p.mesh;
    const uint32_t base = uint32_t(v.size());
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(p.transform)));
    const bool hasNormals = m.normals_.size() == m.vertices_.size();
    for (size_t i = 0; i < m.vertices_.size(); ++i) {
      v.push_back(Vec3(p.transform * Vec4(m.vertices_[i], 1.f)));
      n.push_back(hasNormals ? SafeNormalize(normalMatrix * m.normals_[i]) : Vec3(0.f));
      if (anyColors) c.push_back(m.colors_.size() == m.vertices_.size() ? m.colors_[i] : Color::White());
      if (anyUv) uv.push_back(m.uv_.size() == m.vertices_.size() ? m.uv_[i] : Vec2(0.f));
    }
    for (int s = 0; s < m.subMeshCount(); ++s) {
      if (p.subMeshIndex >= 0 && s != p.subMeshIndex) continue;
      if (!mergeSubMeshes) subs.emplace_back();
      auto& out = subs.back();
      for (uint32_t i : m.subMeshes_[size_t(s)]) out.push_back(base + i);
    }
  }
  if (subs.empty()) subs.emplace_back();
  vertices_ = std::move(v);
  normals_ = std::move(n);
  colors_ = std::move(c);
  uv_ = std::move(uv);
  subMeshes_ = std::move(subs);
  RecalculateBounds();
  Changed();
  return true;
}

namespace {
std::shared_ptr<Mesh> BuildCube() {
  auto m = std::make_shared<Mesh>();
  m->name = "Cube";
  std::vector<Vec3> v, n;
  std::vector<Vec2> uv;
  std::vector<uint32_t> idx;
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& f : normals) {
    // Seen from outside (looking along -f): screen up and right.
    const Vec3 up = f.y > 0.5f ? Vec3(0, 0, 1) : f.y < -0.5f ? Vec3(0, 0, -1) : Vec3(0, 1, 0);
    const Vec3 right = glm::cross(up, -f);
    const uint32_t b = uint32_t(v.size());
    const Vec3 corners[4] = {f - right - up, f - right + up, f + right + up, f + right - up};
    const Vec2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
      v.push_back(corners[i] * 0.5f);
      n.push_back(f);
      uv.push_back(uvs[i]);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(b + i);
  }
  m->SetVertices(std::move(v));
  m->SetNormals(std::move(n));
  m->SetUV(std::move(uv));
  m->SetTriangles(std::move(idx));
  return m;
}

std::shared_ptr<Mesh> BuildQuad() {
  auto m = std::make_shared<Mesh>();
  m->name = "Quad";
  m->SetVertices({{-0.5f, -0.5f, 0.f}, {-0.5f, 0.5f, 0.f}, {0.5f, 0.5f, 0.f}, {0.5f, -0.5f, 0.f}});
  m->SetNormals(std::vector<Vec3>(4, Vec3(0.f, 0.f, -1.f)));
  m->SetUV({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}
}  // namespace

const std::shared_ptr<Mesh>& Mesh::Cube() {
  thread_local std::shared_ptr<Mesh> cube = BuildCube();
  return cube;
}

const std::shared_ptr<Mesh>& Mesh::Quad() {
  thread_local std::shared_ptr<Mesh> quad = BuildQuad();
  return quad;
}

void Mesh::Upload() const {
  const uint64_t context = GlContext::Current();
  if (!gpu_ || gpu_->context != context) {
    gpu_ = std::make_unique<Gpu>();
    gpu_->context = context;
    glGenVertexArrays(1, &gpu_->vao);
    glGenBuffers(1, &gpu_->vbo);
    glGenBuffers(1, &gpu_->ebo);
    glBindVertexArray(gpu_->vao);
    glBindBuffer(GL_ARRAY_BUFFER, gpu_->vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu_->ebo);
    const GLsizei stride = sizeof(PackedVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PackedVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PackedVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(PackedVertex, color)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PackedVertex, uv)));
  }
  glBindVertexArray(gpu_->vao);
  if (gpu_->version == version_) return;
  gpu_->version = version_;
  // Vertices set shorter after the triangles leave indices pointing past them,
  // and data edited in place may hold indices 16 bits cannot: nothing is drawn.
  const size_t limit =
      indexFormat_ == IndexFormat::UInt16 ? std::min<size_t>(vertices_.size(), kMax16 + 1) : vertices_.size();
  gpu_->valid = true;
  for (const auto& s : subMeshes_)
    for (uint32_t i : s)
      if (i >= limit) gpu_->valid = false;
  if (!gpu_->valid) {
    Log::Error(
        Str("mesh \"", name, "\" has triangles past the ", limit, " vertices its indices can address; not drawn"));
    return;
  }

  // Missing attributes: computed normals, white, zero texture coordinates.
  std::vector<Vec3> computed;
  const std::vector<Vec3>* normals = &normals_;
  if (normals_.size() != vertices_.size()) {
    Mesh copy(*this);
    copy.RecalculateNormals();
    computed = copy.normals_;
    normals = &computed;
  }
  std::vector<PackedVertex> packed(vertices_.size());
  for (size_t i = 0; i < vertices_.size(); ++i) {
    PackedVertex& p = packed[i];
    const Vec3& pos = vertices_[i];
    const Vec3& nor = (*normals)[i];
    p.position[0] = pos.x, p.position[1] = pos.y, p.position[2] = pos.z;
    p.normal[0] = nor.x, p.normal[1] = nor.y, p.normal[2] = nor.z;
    const Color c = i < colors_.size() ? colors_[i] : Color::White();
    p.color[0] = Channel(c.r), p.color[1] = Channel(c.g), p.color[2] = Channel(c.b), p.color[3] = Channel(c.a);
    const Vec2 t = i < uv_.size() ? uv_[i] : Vec2(0.f);
    p.uv[0] = t.x, p.uv[1] = t.y;
  }
  glBindBuffer(GL_ARRAY_BUFFER, gpu_->vbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(packed.size() * sizeof(PackedVertex)), packed.data(), GL_STATIC_DRAW);

  gpu_->ranges.clear();
  size_t total = 0;
  for (const auto& s : subMeshes_) total += s.size();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu_->ebo);
  if (indexFormat_ == IndexFormat::UInt16) {
    std::vector<uint16_t> all;
    all.reserve(total);
    for (const auto& s : subMeshes_) {
      gpu_->ranges.emplace_back(all.size(), s.size());
      for (uint32_t i : s) all.push_back(uint16_t(i));
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(all.size() * 2), all.data(), GL_STATIC_DRAW);
    gpu_->indexType = GL_UNSIGNED_SHORT;
  } else {
    std::vector<uint32_t> all;
    all.reserve(total);
    for (const auto& s : subMeshes_) {
      gpu_->ranges.emplace_back(all.size(), s.size());
      all.insert(all.end(), s.begin(), s.end());
    }
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(all.size() * 4), all.data(), GL_STATIC_DRAW);
    gpu_->indexType = GL_UNSIGNED_INT;
  }
}

void Mesh::Draw(int subMesh) const {
  if (vertices_.empty() || subMesh < 0 || subMesh >= int(subMeshes_.size())) return;
  Upload();
  if (!gpu_->valid || subMesh >= int(gpu_->ranges.size())) return;
  const auto [first, count] = gpu_->ranges[size_t(subMesh)];
  if (count == 0) return;
  const size_t size = gpu_->indexType == GL_UNSIGNED_SHORT ? 2 : 4;
  glDrawElements(GL_TRIANGLES, GLsizei(count), gpu_->indexType, reinterpret_cast<void*>(first * size));
}

}  // namespace engine::render
