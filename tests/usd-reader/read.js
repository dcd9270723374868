// Reads USD files with tinyusdz, a reader we did not write, and fails unless every file loads with at least one
// mesh, every mesh has points and faces and is bound to a material that exists, and every texture the layer names
// is found and decoded by tinyusdz itself: inside the package for ".usdz", else as a file that the asset path names
// relative to the layer (".usda" and ".usdc" are moved with their textures, so no absolute path is accepted).
// Usage: node read.js FILE... (USD_READER_VERBOSE=1 lists what each file holds; USD_READER_MAPS=1 prints, per
// material in the layer's order, a line "maps: " and the slots that hold a texture, such as "diffuseColor normal").
//
// The package's module is built for browsers only (it refuses to start under node), so it is run in a context of
// its own that looks like a browser page, and is given its WebAssembly binary directly: nothing is fetched.
'use strict';
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const verbose = Boolean(process.env.USD_READER_VERBOSE);
const listMaps = Boolean(process.env.USD_READER_MAPS);

function moduleFolder() {
    try {
        return path.dirname(require.resolve('tinyusdz/package.json'));
    } catch (error) {
        console.log('tinyusdz is not installed: run scripts/setup (npm ci in tests/usd-reader)');
        process.exit(1);
    }
}

async function loadNative() {
    const folder = moduleFolder();
    const script = path.join(folder, 'tinyusdz.js');
    const source = fs
        .readFileSync(script, 'utf8')
        .replace(/import\.meta\.url/g, JSON.stringify('file://' + script))
        .replace(/export default Module;\s*$/, '');
    const page = vm.createContext({
        window: {},
        console,
        WebAssembly,
        URL,
        TextDecoder,
        TextEncoder,
        setTimeout,
        clearTimeout,
        performance,
    });
    vm.runInContext(source, page, {filename: script});
    return page.Module({wasmBinary: fs.readFileSync(path.join(folder, 'tinyusdz.wasm'))});
}

// The entries of one of tinyusdz's lists, which answers an empty object past its end.
function entries(get) {
    const list = [];
    for (let i = 0; ; ++i) {
        const entry = get(i);
        if (!entry || Object.keys(entry).length === 0) return list;
        list.push(entry);
    }
}

function load(native, bytes, name, assets, decodeTextures) {
    const usd = new native.TinyUSDZLoaderNative();
    usd.setLoadTextureInNative(decodeTextures);
    for (const [uri, data] of assets) usd.setAsset(uri, data);
    if (!usd.loadFromBinary(bytes, name)) throw new Error(usd.error() || 'not loaded');
    return usd;
}

function read(native, file) {
    const problems = [];
    const bytes = new Uint8Array(fs.readFileSync(file));
    const name = path.basename(file);
    const packaged = path.extname(file).toLowerCase() === '.usdz';
    let usd;
    try {
        usd = load(native, bytes, name, [], packaged);
    } catch (error) {
        return [`does not load: ${error.message}`];
    }
    const imageURIs = entries((i) => usd.getImage(i)).map((image) => image.uri);

    // Textures outside a package: each asset path relative to the layer names a file beside it, which tinyusdz
    // then decodes in a second load that is handed the files.
    if (!packaged) {
        const assets = [];
        for (const uri of imageURIs) {
            if (path.isAbsolute(uri)) {
                problems.push(`the texture path ${uri} is absolute`);
                continue;
            }
            const found = path.resolve(path.dirname(file), uri);
            if (!fs.existsSync(found) || !fs.statSync(found).isFile()) {
                problems.push(`the texture ${uri} is not found beside the layer`);
                continue;
            }
            assets.push([uri, new Uint8Array(fs.readFileSync(found))]);
        }
        try {
            usd = load(native, bytes, name, assets, true);
        } catch (error) {
            problems.push(`does not load with its textures: ${error.message}`);
            return problems;
        }
    }

    const meshes = [];
    for (let i = 0; i < usd.numMeshes(); ++i) meshes.push(usd.getMesh(i));
    const materials = entries((i) => usd.getMaterial(i));
    const textures = entries((i) => usd.getTexture(i));
    const images = entries((i) => usd.getImage(i));
    if (meshes.length === 0) problems.push('holds no mesh');
    for (const mesh of meshes) {
        const points = Array.from(mesh.points || []);
        if (points.length === 0 || points.length % 3 !== 0) problems.push(`the mesh ${mesh.absPath} has no points`);
        if (!points.every(Number.isFinite)) problems.push(`the mesh ${mesh.absPath} has points that are not finite`);
        if ((mesh.faceVertexIndices || []).length === 0) problems.push(`the mesh ${mesh.absPath} has no faces`);
        if (!(mesh.materialId >= 0 && mesh.materialId < materials.length))
            problems.push(`the mesh ${mesh.absPath} is bound to no material`);
    }
    if (materials.length === 0) problems.push('holds no material');
    if (textures.length === 0) problems.push('names no texture');
    for (const texture of textures) {
        const image = images[texture.textureImageId];
        if (!image) {
            problems.push(`a texture names the image ${texture.textureImageId}, which is not there`);
            continue;
        }
        if (!image.decoded || !(image.width > 0 && image.height > 0))
            problems.push(`the texture ${image.uri} is not found${packaged ? ' in the package' : ''} or not decoded`);
    }
    if (listMaps)
        for (const material of materials) {
            const slots = Object.keys(material)
                .filter((key) => key.endsWith('TextureId') && material[key] >= 0)
                .map((key) => key.slice(0, -'TextureId'.length));
            console.log(`maps: ${slots.sort().join(' ')}`);
        }
    if (verbose) {
        console.log(`  ${meshes.length} meshes: ${meshes.map((mesh) => mesh.absPath).join(', ')}`);
        console.log(`  ${materials.length} materials, ${textures.length} textures`);
        for (const image of images) console.log(`  ${image.uri}: ${image.width} x ${image.height}`);
    }
    return problems;
}

(async () => {
    const files = process.argv.slice(2);
    if (files.length === 0) {
        console.log('no files given');
        process.exit(1);
    }
    const native = await loadNative();
    let clean = true;
    for (const file of files) {
        const problems = read(native, file);
        console.log(`${file}: ${problems.length === 0 ? 'read' : problems.length + ' problems'}`);
        for (const problem of problems) console.log(`  ${problem}`);
        clean = clean && problems.length === 0;
    }
    process.exit(clean ? 0 : 1);
})();
