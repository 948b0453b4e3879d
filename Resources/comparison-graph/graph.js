// The comparison graph strip: two lanes of commits (the current branch and the branch it is
// compared with), newest at the right, the synced marker, the uncommitted-changes node and the
// buttons. The native side decides what is drawn (ComparisonGraph) and what is selected
// (Interaction); the page reports hovers, clicks and requests for earlier commits through the
// delegates that bridge.js provides.
//
// Commits are painted on canvas tiles of up to 50 commits that arrived together, each painted once
// it comes near the visible part, so a page of earlier commits paints its own tile and leaves every
// tile already painted alone. Every
// commit keeps the slot it was painted in (older commits take the next slot on the left, newer
// ones the next on the right) and a lane moves as a whole, so nothing is repainted when a lane grows
// at either end. Hit testing is arithmetic on slots; the few marks that move (selection, synced
// marker, uncommitted changes) are single elements.
(function () {
    "use strict";

    var SPACING = 26;       // between two commits of a lane
    var RADIUS = 5;
    var LANE_HEIGHT = 30;
    var LEFT_PAD = 140;     // room under the lane labels
    var RIGHT_PAD = 64;     // room for the uncommitted-changes node
    var PAGE_AHEAD = 600;   // earlier commits are asked for while fewer than this many pixels are left
    var TILE_LIMIT = 50;    // commits per tile
    var PAINT_AHEAD = 400;  // tiles this close to the visible part are painted
    var HIT_SLOP = 4;

    var COLORS = {
        current: { line: "#6ea5dc", dot: "#6ea5dc" },
        compare: { line: "#9a9a9a", dot: "#b4b4b4" },
        hollow: "#333333",
        pullRequestLocal: "#9cc3f0"
    };

    var lanesBox, content, scroller, labels, buttonsLeft, buttonsRight, actionStatus, actionTitle, link, linkPath, linkBase;
    var lanes = [];         // drawn lanes, current first
    var drawGeneration = 0;
    var contentWidth = 0;
    var selection = null;   // {kind: "commit"|"range"|"lane"|"uncommitted", lane, shas}
    var anchor = null;      // {lane, sha}: the commit a shift-click extends from
    var pullRequest = false;
    var stats = { commitsPainted: 0, tilesPainted: 0, tileRepaints: 0, draws: 0, lastDrawMilliseconds: 0 };

    function html(name, className, parent) {
        var node = document.createElement(name);
        if (className)
            node.className = className;
        if (parent)
            parent.appendChild(node);
        return node;
    }

    function isMerge(commit) {
        return commit.parentSHAs && commit.parentSHAs.length > 1;
    }

    function hasParent(commit) {
        return commit.parentSHAs && commit.parentSHAs.length > 0;
    }

    // ---- Lanes

    function Lane(data, index, role) {
        this.name = data.name;
        this.displayName = data.displayName || data.name;
        this.syncedSHA = typeof data.syncedSHA === "string" ? data.syncedSHA : null;
        this.role = role;               // "current" or "compare"
        this.index = index;
        this.y = index * LANE_HEIGHT + LANE_HEIGHT / 2;
        this.slots = new Map();         // sha → slot
        this.commitAt = new Map();      // slot → commit
        this.tiles = [];                // {canvas, first, last}: slots first (newest) to last (oldest)
        this.newestSlot = 0;            // slot of the tip; decreases as newer commits arrive
        this.rightSlots = 0;            // how far in from the right edge the tip sits
        this.oldestSlot = -1;           // slot of the oldest painted commit
        this.requesting = false;
        this.exhausted = false;
        this.element = html("div", "lane lane-" + role, content);
        this.element.style.top = this.y + "px";
        this.rail = html("div", "lane-rail", this.element);
        this.syncedMarker = html("div", "synced-marker", this.element);
        this.syncedMarker.title = "Last synced commit";
        this.mark = html("div", "selection-mark", this.element);
        if (role === "current") {
            this.uncommitted = html("div", "uncommitted", this.element);
            this.uncommitted.title = "Uncommitted changes";
        }
        this.label = html("div", "label label-" + role, labels);
        this.label.style.top = (this.index * LANE_HEIGHT + (LANE_HEIGHT - 20) / 2) + "px";
        this.label.textContent = this.displayName;
        this.label.title = this.displayName;
        this.label.dataset.lane = this.name;
    }

    Lane.prototype.x = function (slot) {
        return -slot * SPACING;
    };

    // Whether the commit at `slot` is newer than the synced commit (all are without one).
    Lane.prototype.isLocalSlot = function (slot) {
        if (this.syncedSHA === null || !this.slots.has(this.syncedSHA))
            return true;
        return slot < this.slots.get(this.syncedSHA);
    };

    Lane.prototype.add = function (commit, slot) {
        this.slots.set(commit.sha, slot);
        this.commitAt.set(slot, commit);
    };

    // The tile's extent in the lane, from the tip's centre.
    Lane.prototype.tileBounds = function (tile) {
        return { left: this.x(tile.last) - SPACING - RADIUS - 2, right: this.x(tile.first) + RADIUS + 2 };
    };

    // Paints the commits of slots first..last (newest to oldest) on the tile's canvas.
    Lane.prototype.paintTile = function (tile) {
        var bounds = this.tileBounds(tile);
        var left = bounds.left;
        var width = bounds.right - left, height = LANE_HEIGHT;
        var ratio = window.devicePixelRatio || 1;
        var canvas = tile.canvas;
        if (tile.painted)
            stats.tileRepaints++;
        tile.painted = true;
        canvas.style.left = left + "px";
        canvas.style.top = (-LANE_HEIGHT / 2) + "px";
        canvas.style.width = width + "px";
        canvas.style.height = height + "px";
        canvas.dataset.painted = "1";
        canvas.width = Math.ceil(width * ratio);
        canvas.height = Math.ceil(height * ratio);
        var context = canvas.getContext("2d");
        context.setTransform(ratio, 0, 0, ratio, 0, 0);
        context.clearRect(0, 0, width, height);
        var colors = COLORS[this.role];
        var cy = LANE_HEIGHT / 2;
        var solid = new Path2D(), dashed = new Path2D(), filled = new Path2D(), hollow = new Path2D(), merges = new Path2D();
        var painted = 0;
        for (var slot = tile.first; slot <= tile.last; slot++) {
            var commit = this.commitAt.get(slot);
            if (!commit)
                continue;
            painted++;
            var cx = this.x(slot) - left;
            var local = this.isLocalSlot(slot);
            if (hasParent(commit)) {
                var path = local ? dashed : solid;
                path.moveTo(cx - RADIUS, cy);
                path.lineTo(cx - SPACING + RADIUS, cy);
            }
            var dot = local ? hollow : filled;
            dot.moveTo(cx + RADIUS, cy);
            dot.arc(cx, cy, RADIUS, 0, Math.PI * 2);
            if (isMerge(commit)) {
                merges.moveTo(cx + RADIUS + 2, cy);
                merges.arc(cx, cy, RADIUS + 2, 0, Math.PI * 2);
            }
        }
        context.lineWidth = 2;
        context.strokeStyle = colors.line;
        context.stroke(solid);
        context.setLineDash([3, 3]);
        context.stroke(dashed);
        context.setLineDash([]);
        context.fillStyle = colors.dot;
        context.fill(filled);
        context.fillStyle = pullRequest && this.role === "current" ? COLORS.pullRequestLocal : COLORS.hollow;
        context.fill(hollow);
        context.strokeStyle = colors.dot;
        context.stroke(hollow);
        context.lineWidth = 1.5;
        context.stroke(merges);
        stats.commitsPainted += painted;
        stats.tilesPainted++;
    };

    Lane.prototype.addTile = function (first, last) {
        var tile = { canvas: html("canvas", "tile", null), first: first, last: last, painted: false };
        this.element.insertBefore(tile.canvas, this.syncedMarker);
        this.tiles.push(tile);
    };

    // Paints the tiles near the visible part that are not painted yet.
    Lane.prototype.paintVisibleTiles = function () {
        var origin = this.element.getBoundingClientRect().left;
        var view = scroller.getBoundingClientRect();
        for (var i = 0; i < this.tiles.length; i++) {
            var tile = this.tiles[i];
            if (tile.painted)
                continue;
            var bounds = this.tileBounds(tile);
            if (origin + bounds.right >= view.left - PAINT_AHEAD && origin + bounds.left <= view.right + PAINT_AHEAD)
                this.paintTile(tile);
        }
    };

    // A batch of commits (newest first) below the oldest painted one.
    Lane.prototype.appendOlder = function (commits) {
        var first = null, count = 0;
        for (var i = 0; i < commits.length; i++) {
            var commit = commits[i];
            if (!commit || typeof commit.sha !== "string" || this.slots.has(commit.sha))
                continue;
            var slot = ++this.oldestSlot;
            if (this.slots.size === 0)
                this.newestSlot = slot;
            this.add(commit, slot);
            if (first === null)
                first = slot;
            if (++count === TILE_LIMIT) {
                this.addTile(first, slot);
                first = null;
                count = 0;
            }
        }
        if (first !== null)
            this.addTile(first, this.oldestSlot);
        this.placeMarks();
        return this.slots.size;
    };

    // A batch of newer commits (oldest first) above the tip.
    Lane.prototype.insertNewer = function (commits) {
        var oldest = null;
        for (var i = 0; i < commits.length; i++) {
            var commit = commits[i];
            if (!commit || typeof commit.sha !== "string" || this.slots.has(commit.sha))
                continue;
            var slot = this.slots.size === 0 ? (this.oldestSlot = this.newestSlot = 0) : --this.newestSlot;
            this.add(commit, slot);
            if (oldest === null)
                oldest = slot;
        }
        if (oldest !== null)
            this.addTile(this.newestSlot, oldest);
        this.placeMarks();
    };

    // Commits taken off the top (newest first); the tiles that held them are painted again.
    Lane.prototype.removeNewest = function (commits) {
        var removed = false;
        for (var i = 0; i < commits.length; i++) {
            var sha = commits[i] && commits[i].sha;
            if (!this.slots.has(sha))
                continue;
            this.commitAt.delete(this.slots.get(sha));
            this.slots.delete(sha);
            removed = true;
        }
        if (!removed)
            return;
        while (this.slots.size > 0 && !this.commitAt.has(this.newestSlot))
            this.newestSlot++;
        if (this.slots.size === 0) {
            this.newestSlot = 0;
            this.oldestSlot = -1;
        }
        var lane = this;
        this.tiles = this.tiles.filter(function (tile) {
            var keep = false;
            for (var slot = tile.first; slot <= tile.last && !keep; slot++)
                keep = lane.commitAt.has(slot);
            if (!keep) {
                tile.canvas.remove();
                return false;
            }
            if (tile.first < lane.newestSlot) {
                tile.first = lane.newestSlot;
                if (tile.painted)
                    lane.paintTile(tile);
            }
            return true;
        });
        this.placeMarks();
    };

    Lane.prototype.setSyncedSHA = function (sha) {
        var before = this.syncedSHA !== null && this.slots.has(this.syncedSHA) ? this.slots.get(this.syncedSHA) : Infinity;
        this.syncedSHA = typeof sha === "string" ? sha : null;
        var after = this.syncedSHA !== null && this.slots.has(this.syncedSHA) ? this.slots.get(this.syncedSHA) : Infinity;
        // Only the commits between the old and the new synced commit change their look.
        var low = Math.min(before, after), high = Math.max(before, after);
        if (low !== high) {
            var lane = this;
            this.tiles.forEach(function (tile) {
                if (tile.painted && tile.last >= low && tile.first < high)
                    lane.paintTile(tile);
            });
        }
        this.placeMarks();
    };

    // The rail left of the oldest commit while the lane goes on, the synced marker, the
    // uncommitted-changes node right of the tip and the selection mark.
    Lane.prototype.placeMarks = function () {
        var oldestX = this.slots.size ? this.x(this.oldestSlot) : 0;
        var end = oldestX - SPACING + RADIUS;
        if (this.exhausted || this.endsHere() || (this.role === "current" && forkIndex() === this.slots.size)) {
            this.rail.hidden = true;
        } else {
            this.rail.hidden = false;
            this.rail.style.left = (end - 4000) + "px";
            this.rail.style.width = "4000px";
        }
        var synced = this.syncedSHA !== null && this.slots.has(this.syncedSHA) ? this.slots.get(this.syncedSHA) : null;
        this.syncedMarker.hidden = synced === null;
        if (synced !== null)
            this.syncedMarker.style.left = this.x(synced) + "px";
        if (this.uncommitted)
            this.uncommitted.style.left = this.x(this.newestSlot - 1) + "px";
    };

    // Lanes hang from the right edge; a lane whose tip is `rightSlots` slots in from it moves as a whole.
    Lane.prototype.placeGroup = function () {
        this.element.style.transform = "translateX(" + ((this.newestSlot - this.rightSlots) * SPACING) + "px)";
    };

    // The lane's oldest painted commit continues no further in this lane.
    Lane.prototype.endsHere = function () {
        if (this.slots.size === 0)
            return false;
        var oldest = this.commitAt.get(this.oldestSlot);
        if (!oldest || !hasParent(oldest))
            return true;
        // A compare lane ends where it leaves the current lane.
        return this.role === "compare" && lanes[0] !== this && lanes[0] && lanes[0].slots.has(oldest.parentSHAs[0]);
    };

    Lane.prototype.oldestSHA = function () {
        var oldest = this.commitAt.get(this.oldestSlot);
        return oldest ? oldest.sha : null;
    };

    Lane.prototype.width = function () {
        return (this.oldestSlot - this.newestSlot + 1) * SPACING;
    };

    // The slot under a point of the page, or null.
    Lane.prototype.slotAt = function (clientX) {
        var origin = this.element.getBoundingClientRect().left;
        var slot = Math.round((origin - clientX) / SPACING);
        var centre = origin - slot * SPACING;
        return Math.abs(clientX - centre) <= RADIUS + HIT_SLOP ? slot : null;
    };

    Lane.prototype.centreOf = function (slot) {
        var box = this.element.getBoundingClientRect();
        return { x: box.left - slot * SPACING, y: box.top };
    };

    Lane.prototype.remove = function () {
        this.element.remove();
        this.label.remove();
    };

    // ---- Layout

    // Where the compare lane leaves the current lane, as the number of current commits newer than
    // that point: the compare lane's oldest commit continues at a loaded commit of the current lane,
    // or both lanes' oldest commits continue at the same commit (their common base, loaded in
    // neither). Null when the lanes do not meet in what is loaded.
    function forkIndex() {
        if (lanes.length < 2)
            return null;
        var current = lanes[0], compare = lanes[1];
        var oldest = compare.commitAt.get(compare.oldestSlot);
        if (!oldest || !hasParent(oldest))
            return null;
        var base = oldest.parentSHAs[0];
        if (current.slots.has(base))
            return current.slots.get(base) - current.newestSlot;
        var currentOldest = current.commitAt.get(current.oldestSlot);
        if (currentOldest && hasParent(currentOldest) && currentOldest.parentSHAs[0] === base)
            return current.slots.size;
        return null;
    }

    // The width every lane needs, and where each lane's tip sits. When the lanes meet, the compare
    // lane starts one slot right of where it leaves the current lane, so the picture reads as a
    // branch; otherwise both tips line up at the right. Lanes hang from the right edge, so a wider
    // picture moves nothing.
    function layout() {
        var fork = forkIndex();
        lanes.forEach(function (lane) { lane.rightSlots = 0; });
        if (fork !== null) {
            var compareCount = lanes[1].slots.size;
            var distance = Math.max(fork, compareCount);
            lanes[0].rightSlots = distance - fork;
            lanes[1].rightSlots = distance - compareCount;
        }
        var needed = 0;
        lanes.forEach(function (lane) {
            lane.placeGroup();
            needed = Math.max(needed, lane.width() + lane.rightSlots * SPACING);
        });
        var width = Math.max(Math.ceil(needed + LEFT_PAD + RIGHT_PAD), scroller.clientWidth);
        if (width !== contentWidth) {
            contentWidth = width;
            content.style.width = width + "px";
        }
        var lanesHeight = Math.max(lanes.length, 1) * LANE_HEIGHT;
        content.style.height = lanesHeight + "px";
        // The lanes sit in the middle of the room under the toolbar, not at its top. Padding, not a
        // margin: the scroller's margin would collapse through the box and move the labels twice.
        var room = document.documentElement.clientHeight - lanesBox.offsetTop;
        var margin = Math.max(0, Math.floor((room - lanesHeight) / 2));
        lanesBox.style.paddingTop = margin + "px";
        labels.style.top = margin + "px";
        placeLink(fork);
        lanes.forEach(function (lane) { lane.paintVisibleTiles(); });
    }

    // The connector from where the compare lane leaves the current lane down to the compare lane,
    // with a hollow dot for a base commit that neither lane holds.
    function placeLink(fork) {
        // SVG elements take the attribute, not the property.
        link.setAttribute("visibility", "hidden");
        if (fork === null)
            return;
        var current = lanes[0], compare = lanes[1];
        var x = -(fork + current.rightSlots) * SPACING;   // from the right edge
        var y1 = current.y, y2 = compare.y;
        var baseLoaded = fork < current.slots.size;
        var d = "M " + x + " " + (y1 + (baseLoaded ? RADIUS : RADIUS - 1)) + " L " + x + " " + (y2 - 6) +
                " Q " + x + " " + y2 + " " + (x + 6) + " " + y2 + " L " + (x + SPACING - RADIUS) + " " + y2;
        linkPath.setAttribute("d", d);
        linkBase.setAttribute("visibility", baseLoaded ? "hidden" : "visible");
        linkBase.setAttribute("cx", x);
        linkBase.setAttribute("cy", y1);
        link.setAttribute("visibility", "visible");
    }

    // ---- Paging

    function pixelsShownFromRight() {
        return Math.abs(scroller.scrollLeft) + scroller.clientWidth;
    }

    function loadEarlierIfNeeded() {
        if (typeof BranchDelegate === "undefined")
            return;
        lanes.forEach(function (lane) {
            if (lane.requesting || lane.exhausted)
                return;
            if (lane.endsHere()) {
                lane.exhausted = true;
                return;
            }
            if (lane.slots.size > 0 && lane.width() > pixelsShownFromRight() + PAGE_AHEAD)
                return;
            requestEarlier(lane);
        });
    }

    function requestEarlier(lane) {
        var generation = drawGeneration;
        var before = lane.slots.size > 0 ? lane.oldestSHA() : null;
        var countBefore = lane.slots.size;
        lane.requesting = true;
        BranchDelegate.getCommitsBefore(lane.name, before, function (commits) {
            if (generation !== drawGeneration || lanes.indexOf(lane) < 0)
                return;
            lane.requesting = false;
            if (!Array.isArray(commits) || lane.appendOlder(commits) === countBefore) {
                lane.exhausted = true;
                lane.placeMarks();
                return;
            }
            layout();
            refreshSelection();
            loadEarlierIfNeeded();
        });
    }

    // ---- Selection

    function laneNamed(name) {
        for (var i = 0; i < lanes.length; i++)
            if (lanes[i].name === name)
                return lanes[i];
        return null;
    }

    function refreshSelection() {
        lanes.forEach(function (lane) {
            lane.mark.hidden = true;
            lane.label.classList.remove("selected");
            lane.element.classList.remove("lane-selected");
            if (lane.uncommitted)
                lane.uncommitted.classList.remove("selected");
        });
        if (!selection)
            return;
        if (selection.kind === "uncommitted") {
            if (lanes[0] && lanes[0].uncommitted)
                lanes[0].uncommitted.classList.add("selected");
            return;
        }
        var lane = laneNamed(selection.lane);
        if (!lane)
            return;
        var slots;
        if (selection.kind === "lane") {
            lane.label.classList.add("selected");
            lane.element.classList.add("lane-selected");
            slots = lane.slots.size ? [lane.newestSlot, lane.oldestSlot] : [];
        } else {
            slots = selection.shas.filter(function (sha) { return lane.slots.has(sha); })
                                  .map(function (sha) { return lane.slots.get(sha); });
        }
        if (!slots.length)
            return;
        var newest = Math.min.apply(null, slots), oldest = Math.max.apply(null, slots);
        lane.mark.hidden = false;
        lane.mark.classList.toggle("range", selection.kind !== "commit");
        lane.mark.style.left = (lane.x(oldest) - RADIUS - 4) + "px";
        lane.mark.style.width = ((oldest - newest) * SPACING + 2 * RADIUS + 8) + "px";
    }

    // The SHAs of the lane between two commits, both included, newest first.
    function shasBetween(lane, a, b) {
        var low = Math.min(lane.slots.get(a), lane.slots.get(b)), high = Math.max(lane.slots.get(a), lane.slots.get(b));
        var found = [];
        for (var slot = low; slot <= high; slot++)
            if (lane.commitAt.has(slot))
                found.push(lane.commitAt.get(slot).sha);
        return found;
    }

    // ---- Pointer

    // What is under a point of the page: {lane, commit} or {lane, uncommitted: true}, or null.
    function hitTest(clientX, clientY) {
        var top = content.getBoundingClientRect().top;
        var index = Math.floor((clientY - top) / LANE_HEIGHT);
        var lane = lanes[index];
        if (!lane || Math.abs(clientY - top - lane.y) > RADIUS + HIT_SLOP + 2)
            return null;
        var slot = lane.slotAt(clientX);
        if (slot === null)
            return null;
        if (lane.uncommitted && slot === lane.newestSlot - 1)
            return { lane: lane, uncommitted: true };
        var commit = lane.commitAt.get(slot);
        return commit ? { lane: lane, commit: commit, slot: slot } : null;
    }

    function onClick(event) {
        var hit = hitTest(event.clientX, event.clientY);
        if (!hit || typeof InteractionDelegate === "undefined")
            return;
        var laneName = hit.lane.name;
        if (hit.uncommitted) {
            selection = { kind: "uncommitted", lane: laneName, shas: [] };
            anchor = null;
            refreshSelection();
            InteractionDelegate.selectCommit(laneName, null);
            return;
        }
        var sha = hit.commit.sha;
        if (event.shiftKey && anchor && anchor.lane === laneName && anchor.sha !== sha && hit.lane.slots.has(anchor.sha)) {
            selection = { kind: "range", lane: laneName, shas: shasBetween(hit.lane, anchor.sha, sha) };
            refreshSelection();
            InteractionDelegate.selectRange(laneName, anchor.sha, sha);
            return;
        }
        anchor = { lane: laneName, sha: sha };
        selection = { kind: "commit", lane: laneName, shas: [sha] };
        refreshSelection();
        InteractionDelegate.selectCommit(laneName, sha);
    }

    var hovered = null;     // "lane sha" of the commit under the pointer

    function onPointerMove(event) {
        var hit = hitTest(event.clientX, event.clientY);
        content.classList.toggle("over-commit", !!hit);
        var key = hit && hit.commit ? hit.lane.name + " " + hit.commit.sha : null;
        if (key === hovered)
            return;
        if (hovered !== null && typeof InteractionDelegate !== "undefined")
            InteractionDelegate.clearHover();
        hovered = key;
        if (key !== null && typeof InteractionDelegate !== "undefined") {
            var centre = hit.lane.centreOf(hit.slot);
            InteractionDelegate.hover(hit.lane.name, hit.commit.sha, Math.round(centre.x), Math.round(centre.y + RADIUS));
        }
    }

    function onPointerLeave() {
        content.classList.remove("over-commit");
        if (hovered !== null && typeof InteractionDelegate !== "undefined")
            InteractionDelegate.clearHover();
        hovered = null;
    }

    function onLabelClick(event) {
        var label = event.target.closest(".label");
        if (!label || typeof InteractionDelegate === "undefined")
            return;
        selection = { kind: "lane", lane: label.dataset.lane, shas: [] };
        anchor = null;
        refreshSelection();
        InteractionDelegate.selectBranch(label.dataset.lane);
    }

    // ---- Buttons

    var SVG = "http://www.w3.org/2000/svg";
    var ICONS = {
        branch: "M5 3.5a1.5 1.5 0 1 0 0 .01zM5 5v6M5 12.5a1.5 1.5 0 1 0 0 .01zM11 3.5a1.5 1.5 0 1 0 0 .01zM11 5c0 3-6 2-6 6",
        compare: "M3 5h9M9 2l3 3-3 3M13 11H4M7 8l-3 3 3 3",
        sync: "M13 8a5 5 0 0 1-9 3M3 8a5 5 0 0 1 9-3M12 2v3H9M4 14v-3h3",
        upload: "M8 13V3M4 7l4-4 4 4M3 14h10"
    };

    function glyph(className, viewBox, d) {
        var icon = document.createElementNS(SVG, "svg");
        icon.setAttribute("class", className);
        icon.setAttribute("viewBox", viewBox);
        var path = document.createElementNS(SVG, "path");
        path.setAttribute("d", d);
        icon.appendChild(path);
        return icon;
    }

    function makeButton(button) {
        var node = html("button", "graph-button", null);
        node.type = "button";
        node.disabled = !!button.disabled;
        if (typeof button.title === "string")
            node.title = button.title;
        node.dataset.action = String(button.action);
        if (typeof button.icon === "string" && ICONS.hasOwnProperty(button.icon))
            node.appendChild(glyph("icon", "0 0 16 16", ICONS[button.icon]));
        html("span", "text", node).textContent = button.text;
        if (button.dropdown) {
            node.classList.add("dropdown");
            node.appendChild(glyph("caret", "0 0 8 8", "M1 3l3 3 3-3"));
        }
        node.addEventListener("click", function () {
            if (node.disabled || typeof InteractionDelegate === "undefined")
                return;
            var box = node.getBoundingClientRect();
            if (button.dropdown)
                InteractionDelegate.showPopover(String(button.action), box.left, box.top, box.width, box.height);
            else
                InteractionDelegate.performAction(button.action, box.left, box.top, box.width, box.height);
        });
        return node;
    }

    function setButtons(buttons) {
        buttonsLeft.textContent = "";
        buttonsRight.textContent = "";
        (Array.isArray(buttons) ? buttons : []).forEach(function (button) {
            if (!button || typeof button.text !== "string")
                return;
            (button.direction === "right" ? buttonsRight : buttonsLeft).appendChild(makeButton(button));
        });
    }

    // ---- Drawing

    function draw(current, compare, buttons, forPullRequest) {
        var started = performance.now();
        drawGeneration++;
        stats.draws++;
        lanes.forEach(function (lane) { lane.remove(); });
        lanes = [];
        hovered = null;
        pullRequest = forPullRequest;
        document.body.classList.toggle("pull-request", forPullRequest);
        if (current && typeof current.name === "string")
            lanes.push(new Lane(current, 0, "current"));
        if (lanes.length && compare && typeof compare.name === "string") {
            if (compare.name === lanes[0].name)
                console.warn("Both lanes are named " + compare.name + "; drawing one.");
            else
                lanes.push(new Lane(compare, 1, "compare"));
        }
        if (lanes[0] && Array.isArray(current.commits))
            lanes[0].appendOlder(current.commits);
        if (lanes[1] && Array.isArray(compare.commits))
            lanes[1].appendOlder(compare.commits);
        lanes.forEach(function (lane) { lane.placeMarks(); });
        setButtons(buttons);
        if (forPullRequest && lanes.length > 1) {
            var note = html("div", "pull-request-note", buttonsLeft);
            note.textContent = "Pull request: " + lanes[0].displayName + " into " + lanes[1].displayName;
        }
        scroller.scrollLeft = 0;
        layout();
        refreshSelection();
        content.getBoundingClientRect();   // the layout is part of the drawing's cost
        stats.lastDrawMilliseconds = performance.now() - started;
        loadEarlierIfNeeded();
    }

    // Commits added to or taken off the top of a lane.
    function changeLane(laneName, commits, change) {
        var lane = laneNamed(laneName);
        if (!lane || !Array.isArray(commits))
            return;
        change.call(lane, commits);
        layout();
        refreshSelection();
    }

    window.ComparisonGraph = {
        drawBranch: function (current, buttons) {
            draw(current, null, buttons, false);
        },
        drawComparison: function (current, compare, buttons) {
            draw(current, compare, buttons, false);
        },
        drawPullRequest: function (current, compare, buttons) {
            draw(current, compare, buttons, true);
        },
        insertCommits: function (laneName, commits) {
            changeLane(laneName, commits, Lane.prototype.insertNewer);
        },
        removeCommits: function (laneName, commits) {
            changeLane(laneName, commits, Lane.prototype.removeNewest);
        },
        setSyncedSHA: function (sha) {
            if (lanes[0])
                lanes[0].setSyncedSHA(sha);
        },
        updateButtons: function (buttons) {
            if (!pullRequest)
                setButtons(buttons);
        },
        performAction: function (title) {
            actionTitle.textContent = typeof title === "string" ? title : "";
            actionStatus.hidden = false;
            document.body.classList.add("busy");
        },
        actionComplete: function () {
            actionStatus.hidden = true;
            actionTitle.textContent = "";
            document.body.classList.remove("busy");
        }
    };

    window.Interaction = {
        // What the native side selected: a commit of a lane, or the uncommitted changes (no SHA).
        // A range or lane the page itself reported stays marked while the native side confirms it
        // with one of its commits.
        selectCommit: function (laneName, sha) {
            if (typeof sha !== "string") {
                selection = { kind: "uncommitted", lane: laneName, shas: [] };
            } else if (!(selection && selection.lane === laneName &&
                         ((selection.kind === "range" && selection.shas.indexOf(sha) >= 0) || selection.kind === "lane"))) {
                selection = { kind: "commit", lane: laneName, shas: [sha] };
                anchor = { lane: laneName, sha: sha };
            }
            refreshSelection();
        }
    };

    // Figures and positions for tests and benchmarks.
    window.ComparisonGraphStats = function () {
        return {
            commitsPainted: stats.commitsPainted,
            tilesPainted: stats.tilesPainted,
            tileRepaints: stats.tileRepaints,
            draws: stats.draws,
            lastDrawMilliseconds: stats.lastDrawMilliseconds,
            laneCommitCounts: lanes.map(function (lane) { return lane.slots.size; }),
            selected: selection && (selection.kind === "commit" || selection.kind === "range") ? selection.shas.slice() : [],
            uncommittedSelected: !!(selection && selection.kind === "uncommitted"),
            requesting: lanes.map(function (lane) { return lane.requesting; })
        };
    };
    window.ComparisonGraphCommitCentre = function (laneName, sha) {
        var lane = laneNamed(laneName);
        if (!lane || !lane.slots.has(sha))
            return null;
        var centre = lane.centreOf(lane.slots.get(sha));
        return [centre.x, centre.y];
    };

    document.addEventListener("DOMContentLoaded", function () {
        content = document.getElementById("content");
        scroller = document.getElementById("scroller");
        lanesBox = document.getElementById("lanes");
        labels = document.getElementById("labels");
        buttonsLeft = document.getElementById("buttons-left");
        buttonsRight = document.getElementById("buttons-right");
        actionStatus = document.getElementById("action-status");
        actionTitle = document.getElementById("action-title");
        link = document.getElementById("link");
        linkPath = link.querySelector("path");
        linkBase = link.querySelector("circle");
        content.addEventListener("click", onClick);
        content.addEventListener("mousemove", onPointerMove);
        content.addEventListener("mouseleave", onPointerLeave);
        labels.addEventListener("click", onLabelClick);
        scroller.addEventListener("scroll", function () {
            lanes.forEach(function (lane) { lane.paintVisibleTiles(); });
            loadEarlierIfNeeded();
        }, { passive: true });
        // A vertical wheel moves along the lanes: down goes back to earlier commits (to the left).
        scroller.addEventListener("wheel", function (event) {
            if (event.deltaX !== 0 || event.deltaY === 0 || event.ctrlKey)
                return;
            event.preventDefault();
            var step = event.deltaMode === 1 ? event.deltaY * 16 : event.deltaY;
            scroller.scrollLeft -= step;
        }, { passive: false });
        window.addEventListener("resize", function () { layout(); loadEarlierIfNeeded(); });
        // Drops do nothing here.
        document.addEventListener("dragover", function (event) { event.preventDefault(); event.dataTransfer.dropEffect = "none"; });
        document.addEventListener("drop", function (event) { event.preventDefault(); });
    });
})();
