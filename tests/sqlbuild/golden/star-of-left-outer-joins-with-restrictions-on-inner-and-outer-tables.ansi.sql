SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.k = b.k AND b.v = 1 AND (B.s LIKE 'x%' OR B.s LIKE 'y%')
  LEFT OUTER JOIN t3 c ON a.j = c.j, 
  t4 d
WHERE 
  a.w > 2