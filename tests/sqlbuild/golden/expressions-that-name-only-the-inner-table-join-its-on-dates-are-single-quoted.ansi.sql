SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.k = b.k AND len(b.y) > 3 AND isnull([B].v, 'a.z') = -1 AND b.d = 'Jan 31, 1999', 
  t3 c, 
  t4 d
WHERE 
  b.v + a.w = 2 AND 
  len(y) = 2 AND 
  a.d LIKE 'Dec 5, 2001%'